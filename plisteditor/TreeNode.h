// Nodewell's model: a tree of nodes over one property list. Every node wraps one value; a
// group (array or dictionary) holds its elements as child nodes, a leaf the value itself. The
// invisible root holds at most one child, the document's top-level value, labelled "Root".
//
// A dictionary keeps its children sorted by key (case-sensitive, by UTF-16 units, the order in
// which files list them) and finds a key by binary search; every child knows its row, so
// labels and indexes cost no scan. The children of a group read from a file are made when
// they are first asked for: a large file opens without building nodes nobody looks at.
#pragma once

#include "PlistValue.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

// The seven type names, by the index of the type pop-up; None is "no type".
enum class PlistType : int {
    None = -1,
    String = 0,
    Dictionary = 1,
    Array = 2,
    Number = 3,
    Boolean = 4,
    Date = 5,
    Data = 6
};

// "String", "Dictionary", "Array", "Number", "Boolean", "Date", "Data".
const QStringList& plistTypeNames();
QString plistTypeName(PlistType type);
PlistType plistTypeNamed(const QString& name);
// The localised titles of the pop-up ("plist-String", ...), built once.
const QStringList& localizedPlistTypeTitles();
PlistType plistTypeOfValue(const PlistValue& value);
bool isGroupTypeName(PlistType type);
// "" , {}, (), 0, NO, now, empty data; the empty string for no type.
PlistValue defaultValueOfPlistType(PlistType type);

// The description text of a value as the outline shows it: dates in the date-description
// form, data in hexadecimal angle brackets ("<0fbd7761 2a>").
QString plistDescriptionText(const PlistValue& value);
// A date in the date-description form ("2024-05-06 07:08:09 +0000", also "Z" or "+09:00");
// none when the text is not one.
std::optional<PlistDate> dateFromDescription(const QString& text);
// A number from typed text: a whole decimal within 64 bits stays an integer, any other text
// gives the floating-point number of its leading decimal number (0 when there is none).
PlistValue numberFromText(const QString& text);

// The property-list log: every line goes to the system log and to standard error.
void nodewellLog(const QString& line);

inline constexpr int64_t kNotFound = std::numeric_limits<int64_t>::max();

class TreeNode {
public:
    // initWithPList_parent: a value of no type becomes a String leaf of its description.
    TreeNode(const PlistValue& value, TreeNode* parent);
    virtual ~TreeNode();
    TreeNode(const TreeNode&) = delete;
    TreeNode& operator=(const TreeNode&) = delete;

    TreeNode* nodeParent() const { return mParent; }
    void setNodeParent(TreeNode* node) { mParent = node; }
    virtual bool isRoot() const { return false; }

    PlistType type() const;
    bool isGroup() const { return mKind == Kind::Array || mKind == Kind::Dict; }
    bool isArray() const { return mKind == Kind::Array; }
    bool isDictionary() const { return mKind == Kind::Dict; }

    // A fresh plain property list of the node.
    virtual PlistValue plist() const;

    // ---- children
    virtual int64_t numberOfChildren() const;
    virtual TreeNode* childAtIndex(int64_t index) const;
    QStringList sorted_Keys() const;
    int64_t index_OfArrayChild(const TreeNode* node) const;
    std::optional<QString> key_OfDictionaryChild(const TreeNode* node) const;
    int64_t indexOfChild(const TreeNode* node) const;
    // The child's key (a string) in a dictionary, its position (an integer) in an array.
    virtual PlistValue labelOfChild(const TreeNode* node) const;
    // The child under the key, null when none.
    TreeNode* childForKey(const QString& key) const;

    // ---- display
    PlistValue itemLabel() const;
    QString itemLabelText() const;
    PlistType itemType() const { return type(); }
    // Group: the count text; Boolean: YES or NO; the others their description text.
    QString itemValue() const;
    // Bit 2: enabled, bit 1: editable.
    int itemLabelIsEditable() const;
    int itemTypeIsEditable() const { return 2; }
    int itemValueIsEditable() const { return isGroup() ? 0 : 3; }
    QString path_Desc() const;
    QString description() const;

    // ---- editing
    // Adds a node of the value (see the .cpp); null when this node is no group.
    virtual TreeNode* addItem_ofLabel_toLabel(const PlistValue& value, const PlistValue& label,
                                              const PlistValue& targetLabel);
    // The first free key of base, base2, base3, ... ("newKey" for none); none when this
    // node is no dictionary.
    std::optional<QString> another_Key(const std::optional<QString>& base) const;
    // Takes the child out (its parent link cleared) and hands it over; null when it is none.
    std::unique_ptr<TreeNode> removeChild(TreeNode* node);
    void check_Status() const;

    // ---- values for a new type, typed text and conversions
    PlistValue plistWithType(PlistType target) const;
    // Null: the text is no value of the node's type.
    PlistValue plistWithValue(const QString& text) const;
    PlistValue plistWithConversion(int mode) const;
    PlistValue itemPList(int64_t index) const;
    QString itemAsKey(int64_t index) const;
    std::vector<PlistValue> arrayOfKeys() const;
    std::vector<PlistValue> arrayOfValues() const;

    bool isDescendant_OfNode(const TreeNode* other) const;
    bool isDescendantOfNodeInArray(const std::vector<TreeNode*>& nodes) const;
    static std::vector<TreeNode*> minimumNodeCoverFromNodesInArray(const std::vector<TreeNode*>& nodes);

    // The row of this node in its parent (kept by the parent).
    int64_t row() const { return mRow; }
    // The stored leaf value (null for groups).
    const PlistValue& leafValue() const { return mValue; }

protected:
    enum class Kind : uint8_t { Leaf, Array, Dict };
    struct Child {
        QString key;  // dictionaries only
        std::unique_ptr<TreeNode> node;
    };
    TreeNode() = default;
    void ensureChildren() const;
    void renumberFrom(size_t index) const;
    TreeNode* insertChild(size_t index, const QString& key, const PlistValue& value);

    TreeNode* mParent = nullptr;
    mutable int64_t mRow = 0;
    Kind mKind = Kind::Leaf;
    mutable bool mMaterialized = true;
    // A leaf's value; a group's value until its children are made.
    mutable PlistValue mValue;
    mutable std::vector<Child> mChildren;
};

class TreeRoot : public TreeNode {
public:
    // initWithPList: a root whose only child is built from the value (none for null).
    explicit TreeRoot(const PlistValue& value);
    bool isRoot() const override { return true; }

    PlistValue plist() const override;
    int64_t numberOfChildren() const override;
    TreeNode* childAtIndex(int64_t index) const override;
    PlistValue labelOfChild(const TreeNode* node) const override;
    TreeNode* addItem_ofLabel_toLabel(const PlistValue& value, const PlistValue& label,
                                      const PlistValue& targetLabel) override;
    // The root's child when it has one, else the root.
    TreeNode* nodeIntoInsert();
};
