// The one find panel of Nodewell and the find state that all documents share: the find and
// replace strings and the options word (1 starts with, 2 ends with, 3 whole text, 4 ignore
// case, 8 from the first row). The node search itself works on the model alone.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class MyDocument;
class QWidget;
class TreeNode;

struct FindMatch {
    int column = 0;  // 0 key, 2 value
    qsizetype start = 0;
    qsizetype length = 0;
};

class FindPanel {
public:
    static constexpr uint32_t kStartsWith = 1;
    static constexpr uint32_t kEndsWith = 2;
    static constexpr uint32_t kIgnoreCase = 4;
    static constexpr uint32_t kFromTop = 8;

    static FindPanel& shared();
    static void showPanel();
    static uint32_t findOptions();
    static QString findString();
    static QString replaceString();
    static void setFindString(const QString& text);
    static void setReplaceString(const QString& text);
    static void setFindOptions(uint32_t options);

    // The last match shown, so that the next search goes on after it.
    static void noteMatch(MyDocument* document, TreeNode* node, int column);
    static TreeNode* lastMatchNode();
    static int lastMatchColumn();
    static void forgetNodesBelow(const TreeNode* node);
    static void forgetDocument(const MyDocument* document);

    // The next node after the start (see the search rules in the .cpp); null when none.
    static TreeNode* findNextMatchingNode(TreeNode* start, int startColumn, uint32_t options, const QString& needle,
                                          FindMatch* match);
    static bool stringMatchesFind(const QString& text, const QString& needle, uint32_t options, qsizetype* start,
                                  qsizetype* length);

    QWidget* window() const { return mWindow; }
    void save_Status();
    MyDocument* main_Document() const;
    void performFindPanelAction(int tag);
    void findNextAndOrderFindPanelOut();
    static bool findText_InDocument_withOptions(MyDocument* document, uint32_t options);

private:
    FindPanel();
    QWidget* mWindow = nullptr;
};
