// The node tree: labels, order, keys, the values of typed text and type changes, the six
// conversions and the minimum cover.
#include "TreeNode.h"

#include "PlistCodec.h"

#include <gtest/gtest.h>

namespace {

// Builds node trees from XML text or from literal values, changes them through their nodes, and
// compares the labels, display texts and values that the nodes give back. A TreeRoot holds the top
// value as its single child, and groups below it hold their own children in key or position order.
// Value changes are computed by the plistWith... methods, which return a new value or null for a
// refusal, while adding and removing children changes the tree itself. Nodes are handed out as raw
// pointers into the tree, so they are valid only as long as the tree keeps them.
PlistValue xml(const char* body)
{
    const PlistReadResult r = readPlist(QByteArray("<plist version=\"1.0\">") + body + "</plist>");
    EXPECT_TRUE(r.ok()) << r.error.toStdString();
    return r.value;
}

// The root's only child stands for the value that was read; its entries are one level further
// down.
TreeNode* top(TreeRoot& root)
{
    return root.childAtIndex(0);
}

}  // namespace

TEST(TreeNode, AForeignValueBecomesAStringLeafOfItsDescription)
{
    // A value kind that property lists do not have. Only its description can be shown, so that
    // text is what the leaf must hold.
    struct Foreign : PlistObject {
        QString description() const override { return QStringLiteral("<foreign thing>"); }
    };
    PlistArray a{PlistValue(std::make_shared<const Foreign>()), 1};
    TreeRoot root(a);
    TreeNode* leaf = top(root)->childAtIndex(0);
    EXPECT_EQ(leaf->type(), PlistType::String);
    EXPECT_EQ(*leaf->plist().string(), QStringLiteral("<foreign thing>"));
}

TEST(TreeNode, DictionaryChildrenAreInKeyOrderAndARenamedKeyMovesToItsPlace)
{
    TreeRoot root(xml("<dict><key>b</key><string>2</string><key>B</key><string>x</string>"
                      "<key>a</key><string>1</string><key>日本</key><true/></dict>"));
    TreeNode* d = top(root);
    EXPECT_EQ(d->sorted_Keys(), (QStringList{"B", "a", "b", "日本"}));  // case-sensitive, by UTF-16 unit
    // Index to child and child to index must be inverses, and the sorted keys must line up with
    // the children, or rows and labels would drift apart.
    for (int64_t i = 0; i < d->numberOfChildren(); ++i) {
        EXPECT_EQ(d->indexOfChild(d->childAtIndex(i)), i);
        EXPECT_EQ(*d->childAtIndex(i)->itemLabel().string(), d->sorted_Keys()[i]);
    }
    // A rename is a remove and an add under the new key.
    TreeNode* a = d->childForKey("a");
    // The value is taken before the removal. The owning pointer that removeChild returns is
    // dropped at once, so the node is freed there and "a" must not be used afterwards.
    const PlistValue v = a->plist();
    d->removeChild(a);
    TreeNode* z = d->addItem_ofLabel_toLabel(v, "zz", "zz");
    // The new key "zz" sorts after "b" and before "日本", so it lands at 2 and pushes "日本" back to
    // row 3.
    EXPECT_EQ(d->indexOfChild(z), 2);
    EXPECT_EQ(d->sorted_Keys(), (QStringList{"B", "b", "zz", "日本"}));
    EXPECT_EQ(d->childForKey("日本")->row(), 3);
}

// Both newKey and newKey2 are taken, so the count goes on to 3. A proposed key that is free is
// returned as it is, and a taken one gets the same numbering as no proposal at all.
TEST(TreeNode, NewKeysTakeTheFirstFreeNumber)
{
    TreeRoot root(xml("<dict><key>newKey</key><string/><key>newKey2</key><string/></dict>"));
    TreeNode* d = top(root);
    EXPECT_EQ(*d->another_Key(std::nullopt), QStringLiteral("newKey3"));
    EXPECT_EQ(*d->another_Key(QStringLiteral("newKey")), QStringLiteral("newKey3"));
    EXPECT_EQ(*d->another_Key(QStringLiteral("free")), QStringLiteral("free"));
    // With null for both labels, the dictionary picks the key itself, by the same rule as above.
    TreeNode* n = d->addItem_ofLabel_toLabel("v", PlistValue(), PlistValue());
    EXPECT_EQ(*n->itemLabel().string(), QStringLiteral("newKey3"));
    EXPECT_FALSE(d->childAtIndex(0)->another_Key(std::nullopt));  // a leaf has no keys
}

// An empty root takes the insertion itself and gives an empty array as its value. Once it has a
// child, insertions are directed to that child and a second child is refused with null. The label
// passed in does not matter: 0 was given and the child is still called Root.
TEST(TreeNode, TheRootTakesOneChildLabelledRoot)
{
    TreeRoot root{PlistValue()};
    EXPECT_EQ(root.numberOfChildren(), 0);
    EXPECT_EQ(root.nodeIntoInsert(), &root);
    EXPECT_EQ(*root.plist().array(), PlistArray{});
    TreeNode* first = root.addItem_ofLabel_toLabel("New String", PlistValue(), 0);
    ASSERT_TRUE(first);
    EXPECT_FALSE(root.addItem_ofLabel_toLabel("second", PlistValue(), 0));
    EXPECT_EQ(root.numberOfChildren(), 1);
    EXPECT_EQ(*first->itemLabel().string(), QStringLiteral("Root"));
    EXPECT_EQ(first->itemLabelIsEditable(), 2);
    EXPECT_EQ(first->path_Desc(), QStringLiteral("/Root:New String"));
    EXPECT_EQ(root.nodeIntoInsert(), first);
}

// In these checks, 3 is returned for a dictionary key and for a leaf's value, 2 for the label of
// an array element, and 0 for the value of a group. A group shows its number of direct children,
// with the singular for one.
TEST(TreeNode, EditabilityCodesAndDisplayValues)
{
    TreeRoot root(xml("<dict><key>arr</key><array><integer>5</integer></array><key>b</key><false/>"
                      "<key>d</key><data>D712YQ==</data><key>t</key><date>2024-05-06T07:08:09Z</date>"
                      "<key>r</key><real>0.5</real><key>e</key><array/></dict>"));
    TreeNode* d = top(root);
    TreeNode* arr = d->childForKey("arr");
    EXPECT_EQ(arr->itemLabelIsEditable(), 3);
    EXPECT_EQ(arr->childAtIndex(0)->itemLabelIsEditable(), 2);  // positions are not edited
    EXPECT_EQ(arr->itemValueIsEditable(), 0);
    EXPECT_EQ(arr->childAtIndex(0)->itemValueIsEditable(), 3);
    EXPECT_EQ(arr->itemValue(), QStringLiteral("1 item"));
    EXPECT_EQ(d->childForKey("e")->itemValue(), QStringLiteral("0 items"));
    EXPECT_EQ(d->itemValue(), QStringLiteral("6 items"));
    EXPECT_EQ(d->childForKey("b")->itemValue(), QStringLiteral("NO"));
    EXPECT_EQ(d->childForKey("d")->itemValue(), QStringLiteral("<0fbd7661>"));
    EXPECT_EQ(d->childForKey("t")->itemValue(), QStringLiteral("2024-05-06 07:08:09 +0000"));
    EXPECT_EQ(d->childForKey("r")->itemValue(), QStringLiteral("0.5"));
    // An array element's label is an integer, unlike a dictionary key, which is a string.
    EXPECT_EQ(*arr->childAtIndex(0)->itemLabel().integer(), 0);
}

// Typed text by the node's type.
TEST(TreeNode, ValuesFromTypedText)
{
    struct Case {
        const char* name;
        PlistValue node;
        QString text;
        PlistValue expected;  // null: refused
        PlistValue::Type kind;
    };
    const PlistDate date = *dateFromDescription("2024-05-06 07:08:09 +0000");
    // For number nodes the text decides between integer and real, not the old value: "12" typed
    // over 1.5 gives an integer, while "12 apples" gives the real 12.0. 9007199254740993 is 2^53 +
    // 1, which a double cannot hold, and 2^64 is one more than an unsigned 64-bit integer can
    // hold, so it turns real. Text without a number gives 0.0, but a bad date or bad data text is
    // refused with null. 16:08:09 at +0900 is 07:08:09 in UTC, hence the same date.
    const Case cases[] = {
        {"string", "old", "new text", "new text", PlistValue::Type::String},
        {"whole number stays an integer", 1.5, "12", 12, PlistValue::Type::Integer},
        {"negative integer", 1, " -7", -7, PlistValue::Type::Integer},
        {"above 2^53 keeps its digits", 1, "9007199254740993", 9007199254740993LL, PlistValue::Type::Integer},
        {"2^64-1", 1, "18446744073709551615", 18446744073709551615ULL, PlistValue::Type::Integer},
        {"2^64 is a real", 1, "18446744073709551616", 18446744073709551616.0, PlistValue::Type::Real},
        {"decimal", 1, "2.5", 2.5, PlistValue::Type::Real},
        {"leading number", 1, "3.5kg", 3.5, PlistValue::Type::Real},
        {"whole with text after is a real", 1, "12 apples", 12.0, PlistValue::Type::Real},
        {"no number", 1, "abc", 0.0, PlistValue::Type::Real},
        {"boolean yes", false, "yes", true, PlistValue::Type::Boolean},
        {"boolean True", false, "True", true, PlistValue::Type::Boolean},
        {"boolean 1", false, "1", true, PlistValue::Type::Boolean},
        {"boolean false", true, "false", false, PlistValue::Type::Boolean},
        {"boolean empty", true, "", false, PlistValue::Type::Boolean},
        {"date", PlistDate{}, "2024-05-06 07:08:09 +0000", date, PlistValue::Type::Date},
        {"date with offset", PlistDate{}, "2024-05-06 16:08:09 +0900", date, PlistValue::Type::Date},
        {"not a date", PlistDate{}, "tomorrow", PlistValue(), PlistValue::Type::Null},
        {"data", QByteArray("x"), "<0fbd7761 2a>", QByteArray("\x0f\xbd\x77\x61\x2a"), PlistValue::Type::Data},
        {"not data", QByteArray("x"), "0fbd", PlistValue(), PlistValue::Type::Null},
        {"odd hex", QByteArray("x"), "<0fb>", PlistValue(), PlistValue::Type::Null},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TreeNode node(c.node, nullptr);
        const PlistValue v = node.plistWithValue(c.text);
        EXPECT_EQ(v.type(), c.kind);
        // A refused text is fully checked by its kind, Null, so there is no value to compare.
        if (!c.expected.isNull()) {
            EXPECT_TRUE(v == c.expected) << v.description().toStdString();
            // Comparing the printed digits as well makes sure that a large integer was not rounded
            // on the way.
            if (c.kind == PlistValue::Type::Integer) {
                EXPECT_EQ(v.description(), c.expected.description());
            }
        }
    }
    // A group has no text of its own to type over, so it refuses whatever is given.
    TreeNode group(PlistArray{1}, nullptr);
    EXPECT_TRUE(group.plistWithValue("x").isNull());
}

TEST(TreeNode, ValuesForANewType)
{
    const PlistDate date = *dateFromDescription("2020-01-02 03:04:05 +0000");
    struct Case {
        const char* name;
        PlistValue node;
        PlistType target;
        PlistValue expected;  // null: only the type is checked
        PlistType expectedType;
    };
    // A fraction loses its decimals on the way to Boolean, so 0.5 becomes 0 and thus false, while
    // 2.5 is true. For strings the rule differs from typed text: "NO" and the empty string are
    // false, but lower-case "no" is true. A leaf turned into a group becomes its only entry, under
    // an empty key in a dictionary. A group turned into a leaf converts its first leaf, so "5"
    // gives the number 5, and falls back to the type's default when it holds none.
    const Case cases[] = {
        {"0.5 to Boolean", 0.5, PlistType::Boolean, false, PlistType::Boolean},
        {"2.5 to Boolean", 2.5, PlistType::Boolean, true, PlistType::Boolean},
        {"NO string to Boolean", "NO", PlistType::Boolean, false, PlistType::Boolean},
        {"no string to Boolean", "no", PlistType::Boolean, true, PlistType::Boolean},
        {"empty to Boolean", "", PlistType::Boolean, false, PlistType::Boolean},
        {"string 42 to Number stays whole", "42", PlistType::Number, 42, PlistType::Number},
        {"string 4.25 to Number", "4.25", PlistType::Number, 4.25, PlistType::Number},
        {"Boolean to String", true, PlistType::String, "1", PlistType::String},
        {"Number to String", 12, PlistType::String, "12", PlistType::String},
        {"Data to String", QByteArray("\x0f\xbd"), PlistType::String, "<0fbd>", PlistType::String},
        {"Date to String", date, PlistType::String, "2020-01-02 03:04:05 +0000", PlistType::String},
        {"string to Data", "abc", PlistType::Data, QByteArray(), PlistType::Data},
        {"leaf to Array", "abc", PlistType::Array, PlistArray{"abc"}, PlistType::Array},
        {"leaf to Dictionary", 7, PlistType::Dictionary, PlistDict{{"", 7}}, PlistType::Dictionary},
        {"group to leaf takes the first leaf", PlistArray{"5", "x"}, PlistType::Number, 5, PlistType::Number},
        {"group of groups to leaf is the default", PlistArray{PlistArray{}}, PlistType::String, "", PlistType::String},
        {"empty group to Number", PlistDict{}, PlistType::Number, 0, PlistType::Number},
        {"same type", "same", PlistType::String, "same", PlistType::String},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TreeNode node(c.node, nullptr);
        const PlistValue v = node.plistWithType(c.target);
        EXPECT_EQ(plistTypeOfValue(v), c.expectedType);
        EXPECT_TRUE(v == c.expected) << v.description().toStdString();
    }
    // A string that is no date gives the current date; a date survives String and back.
    const double now = PlistDate::now().seconds;
    TreeNode abc(PlistValue("abc"), nullptr);
    EXPECT_NEAR(abc.plistWithType(PlistType::Date).date()->seconds, now, 5);
    TreeNode d(date, nullptr);
    // The text form shows whole seconds, and this date has no fraction, so the seconds must come
    // back exactly equal.
    TreeNode s(d.plistWithType(PlistType::String), nullptr);
    EXPECT_EQ(s.plistWithType(PlistType::Date).date()->seconds, date.seconds);
}

TEST(TreeNode, TheSixConversions)
{
    const PlistValue five = PlistArray{"a", "b", "c", "d", "e"};
    const PlistValue dict = PlistDict{{"k1", "v1"}, {"k2", 2}};
    struct Case {
        const char* name;
        PlistValue input;
        int mode;
        PlistValue expected;
    };
    // Modes 2 and 3 read the array as neighbouring pairs, key first or value first. Modes 4 and 5
    // split it in halves instead: five elements give halves of two, so a pairs with c and b with
    // d. The odd element e is left over in all four and gets an empty partner, as key in modes 2
    // and 4 and as value in modes 3 and 5. For a dictionary the same modes lay keys and values out
    // in those orders. An unknown mode or a leaf gives null.
    const Case cases[] = {
        {"array mode 0", five, 0, PlistDict{{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}, {"e", ""}}},
        {"array mode 1", PlistArray{"x", 3}, 1, PlistDict{{"item 1", "x"}, {"item 2", 3}}},
        {"array mode 2", five, 2, PlistDict{{"a", "b"}, {"c", "d"}, {"e", ""}}},
        {"array mode 3", five, 3, PlistDict{{"b", "a"}, {"d", "c"}, {"", "e"}}},
        {"array mode 4", five, 4, PlistDict{{"a", "c"}, {"b", "d"}, {"e", ""}}},
        {"array mode 5", five, 5, PlistDict{{"c", "a"}, {"d", "b"}, {"", "e"}}},
        {"equal texts give one key", PlistArray{"same", "same", 1, "1"}, 0, PlistDict{{"same", ""}, {"1", ""}}},
        {"dictionary mode 0", dict, 0, PlistArray{"k1", "k2"}},
        {"dictionary mode 1", dict, 1, PlistArray{"v1", 2}},
        {"dictionary mode 2", dict, 2, PlistArray{"k1", "v1", "k2", 2}},
        {"dictionary mode 3", dict, 3, PlistArray{"v1", "k1", 2, "k2"}},
        {"dictionary mode 4", dict, 4, PlistArray{"k1", "k2", "v1", 2}},
        {"dictionary mode 5", dict, 5, PlistArray{"v1", 2, "k1", "k2"}},
        {"other mode", five, 6, PlistValue()},
        {"a leaf", "leaf", 1, PlistValue()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TreeNode node(c.input, nullptr);
        const PlistValue v = node.plistWithConversion(c.mode);
        EXPECT_TRUE(v == c.expected) << v.description().toStdString();
    }
}

// A node is dropped when one of its ancestors, at whatever distance, is in the list too. This
// keeps an operation on a selection from handling the same subtree twice.
TEST(TreeNode, TheMinimumCoverKeepsTheOutermostNodesInOrder)
{
    TreeRoot root(xml("<array><array><string>a</string><string>b</string></array>"
                      "<dict><key>k</key><array><string>c</string></array></dict><string>d</string></array>"));
    TreeNode* t = top(root);
    TreeNode* g = t->childAtIndex(0);
    TreeNode* d = t->childAtIndex(1);
    TreeNode* k = d->childAtIndex(0);
    TreeNode* c = k->childAtIndex(0);
    TreeNode* leaf = t->childAtIndex(2);
    using V = std::vector<TreeNode*>;
    EXPECT_EQ(TreeNode::minimumNodeCoverFromNodesInArray({g, g->childAtIndex(0), g->childAtIndex(1)}), V{g});
    EXPECT_EQ(TreeNode::minimumNodeCoverFromNodesInArray({d, c}), V{d});  // a grandchild too
    // Node k stays although its parent d is in the tree, because d is not in the list. Only listed
    // nodes count as cover.
    EXPECT_EQ(TreeNode::minimumNodeCoverFromNodesInArray({g, k, leaf}), (V{g, k, leaf}));
    EXPECT_EQ(TreeNode::minimumNodeCoverFromNodesInArray({}), V{});
    EXPECT_TRUE(c->isDescendant_OfNode(d));
    EXPECT_TRUE(c->isDescendantOfNodeInArray({leaf, k}));
    EXPECT_FALSE(d->isDescendant_OfNode(c));
}

// The two equal strings "a" are there so that removal has to go by the node and not by its value.
// Inserting at 2 moves "c" from 2 to 3.
TEST(TreeNode, ArraysInsertAtTheTargetPositionAndRemoveByIdentity)
{
    TreeRoot root(xml("<array><string>a</string><string>a</string><string>c</string></array>"));
    TreeNode* a = top(root);
    TreeNode* second = a->childAtIndex(1);
    TreeNode* b = a->addItem_ofLabel_toLabel("b", PlistValue(), 2);
    EXPECT_EQ(a->indexOfChild(b), 2);
    EXPECT_EQ(a->indexOfChild(a->childAtIndex(3)), 3);
    // Removal passes ownership to the caller. Holding the node in "gone" keeps its address valid
    // for the later checks, which ask for a node that is no longer a child and expect null and
    // kNotFound.
    std::unique_ptr<TreeNode> gone = a->removeChild(second);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->nodeParent(), nullptr);
    EXPECT_TRUE(a->plist() == PlistValue(PlistArray{"a", "b", "c"}));
    EXPECT_FALSE(a->removeChild(gone.get()));  // no longer a child
    EXPECT_EQ(a->indexOfChild(gone.get()), kNotFound);
    TreeNode leaf("x", nullptr);
    EXPECT_FALSE(leaf.addItem_ofLabel_toLabel("y", PlistValue(), PlistValue()));
}

// Work that calls itself once per level would use up stack in step with the depth, here 3000
// arrays around one string. The test goes through making the nodes, rebuilding the value and
// freeing the tree at that depth.
TEST(TreeNode, DeepTreesRebuildAndFreeWithoutRecursion)
{
    PlistValue v = "bottom";
    for (int i = 0; i < 3000; ++i)
        v = PlistArray{v};
    auto root = std::make_unique<TreeRoot>(v);
    // This is the outermost array, so 3000 further steps down lead exactly to the string.
    TreeNode* n = root->childAtIndex(0);
    for (int i = 0; i < 3000; ++i)
        n = n->childAtIndex(0);  // every level made
    EXPECT_EQ(*n->plist().string(), QStringLiteral("bottom"));
    EXPECT_TRUE(root->plist() == v);
    // Frees the whole chain of nodes in one go. "n" points into it and is invalid from here on.
    root.reset();
}
