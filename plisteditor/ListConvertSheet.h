// The sheet that asks how the elements of a non-empty array or dictionary pair up when it
// changes into the other kind: one tab per direction ("AtoD", "DtoA"), each a list of the six
// conversion modes. The answer goes to the document's convertListType (-1 when cancelled).
#pragma once

#include "TreeNode.h"

#include <QPointer>

class MyDocument;
class QDialog;
class QTabWidget;

class ListConvertSheet {
public:
    static ListConvertSheet& shared();
    static void askConvertTypeForDocument_toTargetType(MyDocument* document, PlistType target);
    // The mode preselected next time (1 until a mode is confirmed).
    static int64_t lastConfirmedMode();

    void showSheetForDocument_toTargetType(MyDocument* document, PlistType target);
    void closeSheet(long senderTag);
    QDialog* sheet() const { return mSheet; }
    QTabWidget* tabView() const { return mTabView; }

private:
    ListConvertSheet();
    void didEndSheet();

    QDialog* mSheet = nullptr;
    QTabWidget* mTabView = nullptr;
    QPointer<MyDocument> mDocument;
    PlistType mTargetType = PlistType::Dictionary;
    int64_t mConversion = -1;
};
