/*
 * Turns a property list into an editable tree of nodes and back, and converts values between plist
 * types and text. A container node first holds its whole PlistValue and is split into child nodes
 * one level at a time, when ensureChildren is first needed; after that the child list holds the
 * content and the value is emptied. Dictionary children are kept in key order for binary search,
 * and each child stores its row, which insertion and removal renumber. TreeRoot sits on top as a
 * holder of at most one child, the document's top value. The conversion methods return new values
 * and leave replacing a node to the caller.
 */
#include "TreeNode.h"

#include "PlistCodec.h"
#include "ZError.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <syslog.h>

namespace {

// Compares UTF-16 code units without regard to the locale. The sort in ensureChildren and each
// lower_bound search must share this order, or keys that exist are not found.
int compareKeys(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseSensitive);
}

QString localized(const char* key)
{
    const QString k = QString::fromLatin1(key);
    const QString s = localizedString(QStringLiteral("Nodewell"), k);
    // A title without a translation shows its key instead of nothing.
    return s.isNull() ? k : s;
}

bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

// The leading decimal number of the text as ASCII ("  -12.5e3xyz" gives "-12.5e3").
QByteArray leadingDecimal(const QString& text, qsizetype* end, bool* whole)
{
    // On return *end is the index just past the number, and *whole is true only for digits without
    // fraction or exponent. Text without a digit gives an empty result.
    qsizetype i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    QByteArray out;
    qsizetype j = i;
    if (j < text.size() && (text[j] == u'+' || text[j] == u'-'))
        out += char(text[j++].unicode());
    qsizetype digits = 0;
    while (j < text.size() && text[j] >= u'0' && text[j] <= u'9') {
        out += char(text[j++].unicode());
        ++digits;
    }
    *whole = digits > 0;
    if (j < text.size() && text[j] == u'.') {
        qsizetype k = j + 1;
        QByteArray frac = ".";
        while (k < text.size() && text[k] >= u'0' && text[k] <= u'9')
            frac += char(text[k++].unicode());
        // A dot needs a digit on at least one side: "12." and ".5" are accepted, a lone "." is
        // not.
        if (digits > 0 || frac.size() > 1) {
            out += frac;
            digits += frac.size() - 1;
            j = k;
            *whole = false;
        }
    }
    if (digits > 0 && j < text.size() && (text[j] == u'e' || text[j] == u'E')) {
        qsizetype k = j + 1;
        QByteArray exp = "e";
        if (k < text.size() && (text[k] == u'+' || text[k] == u'-'))
            exp += char(text[k++].unicode());
        const qsizetype before = exp.size();
        while (k < text.size() && text[k] >= u'0' && text[k] <= u'9')
            exp += char(text[k++].unicode());
        // An exponent without digits is left unread: "5e+" yields "5", with *end at the "e".
        if (exp.size() > before) {
            out += exp;
            j = k;
            *whole = false;
        }
    }
    *end = j;
    if (digits == 0) {
        *whole = false;
        return QByteArray();
    }
    return out;
}

QString hexData(const QByteArray& data)
{
    QString out;
    // Two brackets, two digits a byte and a space between groups of four bytes. Five bytes need 2
    // + 10 + 1 = 13 characters, as in "<01020304 05>".
    out.reserve(2 + data.size() * 2 + data.size() / 4);
    out += u'<';
    static const char* const hex = "0123456789abcdef";
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (i > 0 && i % 4 == 0)
            out += u' ';
        // Where char is signed, a byte from 0x80 up would otherwise shift to a negative index into
        // hex.
        const uchar b = uchar(data[i]);
        out += QLatin1Char(hex[b >> 4]);
        out += QLatin1Char(hex[b & 15]);
    }
    out += u'>';
    return out;
}

PlistValue dictionaryOf(std::vector<std::pair<QString, PlistValue>> entries)
{
    PlistDict d;
    for (auto& [k, v] : entries)
        d.set(k, v);  // a later equal key replaces an earlier one
    return d;
}

}  // namespace

// ---- type names

const QStringList& plistTypeNames()
{
    // The order must match the PlistType enumerators, because plistTypeName and plistTypeNamed
    // cast between index and type. The names also form the localization keys, such as
    // "plist-String".
    static const QStringList names = {QStringLiteral("String"), QStringLiteral("Dictionary"), QStringLiteral("Array"),
                                      QStringLiteral("Number"), QStringLiteral("Boolean"),    QStringLiteral("Date"),
                                      QStringLiteral("Data")};
    return names;
}

QString plistTypeName(PlistType type)
{
    const int i = int(type);
    // A type outside the list gives an empty string rather than an index out of bounds.
    return i >= 0 && i < plistTypeNames().size() ? plistTypeNames()[i] : QString();
}

PlistType plistTypeNamed(const QString& name)
{
    const qsizetype i = plistTypeNames().indexOf(name);
    return i < 0 ? PlistType::None : PlistType(i);
}

const QStringList& localizedPlistTypeTitles()
{
    // Built once, at the first call, so a later change of language does not reach these titles.
    static const QStringList titles = [] {
        QStringList t;
        for (const QString& name : plistTypeNames())
            t << localized(("plist-" + name.toLatin1()).constData());
        return t;
    }();
    return titles;
}

PlistType plistTypeOfValue(const PlistValue& value)
{
    switch (value.type()) {
    case PlistValue::Type::Dict: return PlistType::Dictionary;
    case PlistValue::Type::Array: return PlistType::Array;
    case PlistValue::Type::String: return PlistType::String;
    case PlistValue::Type::Data: return PlistType::Data;
    case PlistValue::Type::Date: return PlistType::Date;
    case PlistValue::Type::Boolean: return PlistType::Boolean;
    case PlistValue::Type::Integer:
    // Integers and reals are one type to the editor, so plistWithType(Number) returns either of
    // them unchanged.
    case PlistValue::Type::Real: return PlistType::Number;
    default: return PlistType::None;
    }
}

bool isGroupTypeName(PlistType type)
{
    return type == PlistType::Array || type == PlistType::Dictionary;
}

PlistValue defaultValueOfPlistType(PlistType type)
{
    switch (type) {
    case PlistType::Dictionary: return PlistDict{};
    case PlistType::Array: return PlistArray{};
    case PlistType::Number: return 0;
    case PlistType::Boolean: return false;
    case PlistType::Date: return PlistDate::now();
    case PlistType::Data: return QByteArray();
    default: return QString(QStringLiteral(""));
    }
}

QString plistDescriptionText(const PlistValue& value)
{
    // Data is written in the hex form that plistWithValue can parse again, and strings are given
    // without quotes or escapes.
    if (const QByteArray* d = value.data())
        return hexData(*d);
    if (const QString* s = value.string())
        return *s;
    return value.description();
}

std::optional<PlistDate> dateFromDescription(const QString& text)
{
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*(-?\d{1,6})-(\d{1,2})-(\d{1,2})[ T](\d{1,2}):(\d{2}):(\d{2})\s*(?:(Z)|([+-])(\d{2}):?(\d{2}))?\s*$)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // The pattern checks only the shape; month 13 or hour 25 matches it and is rejected here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // Text without a zone counts as UTC. The offset is subtracted at the end: 12:00:00 with +0900
    // has an offset of 32400 seconds and becomes 03:00:00 UTC.
    int offset = 0;
    if (!m.captured(8).isEmpty()) {
        offset = m.captured(9).toInt() * 3600 + m.captured(10).toInt() * 60;
        if (m.captured(8) == QLatin1String("-"))
            offset = -offset;
    }
    const QDateTime dt(date, time, Qt::UTC);
    return PlistDate::fromUnixSeconds(double(dt.toSecsSinceEpoch() - offset));
}

PlistValue numberFromText(const QString& text)
{
    // "42" gives the integer 42, "42px" the real 42.0 because of the rest after the digits, and
    // "abc" the real 0.0. There is no failure result, so a caller can't tell bad text from zero.
    qsizetype end = 0;
    bool whole = false;
    const QByteArray number = leadingDecimal(text, &end, &whole);
    if (number.isEmpty())
        return 0.0;
    bool onlySpaceAfter = true;
    for (qsizetype i = end; i < text.size(); ++i)
        onlySpaceAfter = onlySpaceAfter && isSpace(text[i]);
    if (whole && onlySpaceAfter) {
        // std::from_chars does not accept a leading plus sign, so it is stepped over.
        const char* first = number.constData() + (number.startsWith('+') ? 1 : 0);
        const char* last = number.constData() + number.size();
        int64_t i = 0;
        if (std::from_chars(first, last, i).ec == std::errc())
            return PlistValue(static_cast<long long>(i));
        // Reached when the number does not fit a signed 64-bit integer. 9223372036854775808 still
        // fits here; 18446744073709551616 does not and goes on to the double.
        uint64_t u = 0;
        if (*first != '-' && std::from_chars(first, last, u).ec == std::errc())
            return PlistValue(static_cast<unsigned long long>(u));
    }
    double d = 0;
    const char* first = number.constData() + (number.startsWith('+') ? 1 : 0);
    const auto r = std::from_chars(first, number.constData() + number.size(), d);
    if (r.ec == std::errc::result_out_of_range)
        d = number.startsWith('-') ? -HUGE_VAL : HUGE_VAL;
    return d;
}

void nodewellLog(const QString& line)
{
    const QByteArray utf8 = line.toUtf8();
    // The line is passed as an argument, not as the format, because logged keys and values may
    // contain percent signs.
    syslog(LOG_NOTICE, "%s", utf8.constData());
    std::fprintf(stderr, "Nodewell: %s\n", utf8.constData());
    std::fflush(stderr);
}

// ---- TreeNode

TreeNode::TreeNode(const PlistValue& value, TreeNode* parent) : mParent(parent)
{
    // A container with content keeps its value whole until its children are asked for. An empty
    // one counts as split at once, since there is nothing to split.
    switch (value.type()) {
    case PlistValue::Type::Array:
        mKind = Kind::Array;
        mMaterialized = value.array()->isEmpty();
        if (!mMaterialized)
            mValue = value;
        break;
    case PlistValue::Type::Dict:
        mKind = Kind::Dict;
        mMaterialized = value.dict()->isEmpty();
        if (!mMaterialized)
            mValue = value;
        break;
    default:
        mKind = Kind::Leaf;
        // A value without a plist type, such as null, is kept as its description string, so that
        // the leaf still has a type.
        mValue = plistTypeOfValue(value) == PlistType::None ? PlistValue(value.description()) : value;
        break;
    }
}

TreeNode::~TreeNode()
{
    // Deep trees are freed level by level, without recursion.
    std::vector<std::unique_ptr<TreeNode>> pending;
    for (Child& c : mChildren)
        pending.push_back(std::move(c.node));
    mChildren.clear();
    while (!pending.empty()) {
        std::unique_ptr<TreeNode> n = std::move(pending.back());
        pending.pop_back();
        for (Child& c : n->mChildren)
            pending.push_back(std::move(c.node));
        // Must happen before n is destroyed: its own destructor would otherwise collect the
        // moved-out null pointers and dereference them.
        n->mChildren.clear();
    }
}

void TreeNode::ensureChildren() const
{
    // Const methods may get here, since only the representation changes and not the content. Any
    // code that touches mChildren of a container has to call this first or check mMaterialized.
    if (mMaterialized)
        return;
    mMaterialized = true;
    auto* self = const_cast<TreeNode*>(this);
    if (const PlistArray* a = mValue.array()) {
        mChildren.reserve(a->size());
        // Only one level is split; each child that is a container waits for its own first use.
        for (size_t i = 0; i < a->size(); ++i)
            mChildren.push_back({QString(), std::make_unique<TreeNode>((*a)[i], self)});
    } else if (const PlistDict* d = mValue.dict()) {
        mChildren.reserve(d->size());
        for (const auto& [key, v] : *d) {
            // An integer key 5 becomes the text "5" and stays text when plist() rebuilds the
            // dictionary.
            const QString k = key.isString() ? key.string() : QString::number(key.integer());
            mChildren.push_back({k, std::make_unique<TreeNode>(v, self)});
        }
        // Integer keys (in memory only) sort apart: put the whole list in key order.
        std::stable_sort(mChildren.begin(), mChildren.end(),
                         [](const Child& x, const Child& y) { return compareKeys(x.key, y.key) < 0; });
    }
    // The children hold the content from here on. A value kept beside them would go stale with the
    // first edit.
    mValue = PlistValue();
    renumberFrom(0);
}

void TreeNode::renumberFrom(size_t index) const
{
    // Rows before index are still right, so insertion and removal pass the position they changed.
    for (size_t i = index; i < mChildren.size(); ++i)
        mChildren[i].node->mRow = int64_t(i);
}

PlistType TreeNode::type() const
{
    switch (mKind) {
    case Kind::Array: return PlistType::Array;
    case Kind::Dict: return PlistType::Dictionary;
    default: return plistTypeOfValue(mValue);
    }
}

PlistValue TreeNode::plist() const
{
    if (mKind == Kind::Leaf)
        return mValue;
    // A container not yet split still holds its value unchanged, so there is nothing to rebuild.
    if (!mMaterialized)
        return mValue;
    // Built level by level without recursion, so that any depth is safe.
    struct Frame {
        const TreeNode* node;
        // The next child to visit; it moves on before that child is handled.
        size_t next = 0;
        PlistValue value;
    };
    std::vector<Frame> stack;
    auto open = [](const TreeNode* n) {
        Frame f{n, 0, {}};
        if (n->mKind == Kind::Array) {
            f.value = PlistValue(PlistArray{});
        } else {
            f.value = PlistValue(PlistDict{});
        }
        return f;
    };
    stack.push_back(open(this));
    PlistValue result;
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next < f.node->mChildren.size()) {
            const Child& c = f.node->mChildren[f.next++];
            const TreeNode* n = c.node.get();
            if (n->mKind == Kind::Leaf || !n->mMaterialized) {
                if (f.node->mKind == Kind::Array)
                    f.value.mutableArray()->append(n->mValue);
                else
                    f.value.mutableDict()->set(c.key, n->mValue);
            } else {
                // push_back may move the frames, so f must not be used after this; the loop
                // fetches it again.
                stack.push_back(open(n));
            }
            continue;
        }
        // Taken out first, because pop_back destroys the frame that f refers to.
        PlistValue done = std::move(f.value);
        stack.pop_back();
        if (stack.empty()) {
            result = std::move(done);
            break;
        }
        Frame& p = stack.back();
        // next already moved past the child when its frame was opened, so next - 1 is the child
        // just finished.
        const Child& c = p.node->mChildren[p.next - 1];
        if (p.node->mKind == Kind::Array)
            p.value.mutableArray()->append(done);
        else
            p.value.mutableDict()->set(c.key, done);
    }
    return result;
}

int64_t TreeNode::numberOfChildren() const
{
    if (mKind == Kind::Leaf)
        return 0;
    // Counts from the held value, so that itemValue can show the number of items without creating
    // child nodes.
    if (!mMaterialized) {
        if (const PlistArray* a = mValue.array())
            return a->count();
        if (const PlistDict* d = mValue.dict())
            return d->count();
    }
    return int64_t(mChildren.size());
}

TreeNode* TreeNode::childAtIndex(int64_t index) const
{
    // The range is checked before the split, so a bad index gives null and creates no nodes.
    if (mKind == Kind::Leaf || index < 0 || index >= numberOfChildren())
        return nullptr;
    ensureChildren();
    return mChildren[size_t(index)].node.get();
}

QStringList TreeNode::sorted_Keys() const
{
    QStringList keys;
    if (mKind != Kind::Dict)
        return keys;
    // The children are in key order already, so entry i here belongs to child i;
    // plistWithConversion relies on that to pair keys with values.
    ensureChildren();
    keys.reserve(qsizetype(mChildren.size()));
    for (const Child& c : mChildren)
        keys << c.key;
    return keys;
}

int64_t TreeNode::index_OfArrayChild(const TreeNode* node) const
{
    if (mKind != Kind::Array || !node || node->mParent != this)
        return kNotFound;
    ensureChildren();
    // The stored row replaces a search, but it is believed only if that place really holds this
    // node.
    const int64_t r = node->mRow;
    return r >= 0 && r < int64_t(mChildren.size()) && mChildren[size_t(r)].node.get() == node ? r : kNotFound;
}

std::optional<QString> TreeNode::key_OfDictionaryChild(const TreeNode* node) const
{
    if (mKind != Kind::Dict || !node || node->mParent != this)
        return std::nullopt;
    ensureChildren();
    const int64_t r = node->mRow;
    if (r >= 0 && r < int64_t(mChildren.size()) && mChildren[size_t(r)].node.get() == node)
        return mChildren[size_t(r)].key;
    return std::nullopt;
}

int64_t TreeNode::indexOfChild(const TreeNode* node) const
{
    // Unlike index_OfArrayChild this also serves dictionaries, where the result is the position in
    // key order.
    if (mKind == Kind::Leaf || !node || node->mParent != this)
        return kNotFound;
    ensureChildren();
    const int64_t r = node->mRow;
    return r >= 0 && r < int64_t(mChildren.size()) && mChildren[size_t(r)].node.get() == node ? r : kNotFound;
}

PlistValue TreeNode::labelOfChild(const TreeNode* node) const
{
    // The label is the key in a dictionary and the index in an array. For a node that is not a
    // child, a dictionary gives null and an array kNotFound.
    if (mKind == Kind::Dict) {
        if (const std::optional<QString> k = key_OfDictionaryChild(node))
            return *k;
        return PlistValue();
    }
    const int64_t i = indexOfChild(node);
    return i == kNotFound ? PlistValue(static_cast<long long>(kNotFound)) : PlistValue(static_cast<long long>(i));
}

TreeNode* TreeNode::childForKey(const QString& key) const
{
    if (mKind != Kind::Dict)
        return nullptr;
    ensureChildren();
    // lower_bound gives the first key that is not smaller, which may be a different one, hence the
    // equality test after it.
    const auto it = std::lower_bound(mChildren.begin(), mChildren.end(), key,
                                     [](const Child& c, const QString& k) { return compareKeys(c.key, k) < 0; });
    return it != mChildren.end() && it->key == key ? it->node.get() : nullptr;
}

PlistValue TreeNode::itemLabel() const
{
    // Only the parent knows the label: the node under TreeRoot is called "Root", and one detached
    // by removeChild has none.
    return mParent ? mParent->labelOfChild(this) : PlistValue();
}

QString TreeNode::itemLabelText() const
{
    const PlistValue l = itemLabel();
    return l.isNull() ? QString() : l.description();
}

QString TreeNode::itemValue() const
{
    if (isGroup()) {
        const int64_t n = numberOfChildren();
        if (n == 1)
            return localized("plist-NumberOfItems_1");
        // %ld is replaced as plain text and never goes through a format function, so a translation
        // without it simply shows no number.
        QString format = localized("plist-NumberOfItems");
        return format.replace(QLatin1String("%ld"), QString::number(n));
    }
    if (mValue.isBooleanType())
        return *mValue.boolean() ? QStringLiteral("YES") : QStringLiteral("NO");
    return plistDescriptionText(mValue);
}

int TreeNode::itemLabelIsEditable() const
{
    return mParent && mParent->isDictionary() ? 3 : 2;
}

QString TreeNode::path_Desc() const
{
    if (isRoot())
        return QString();
    // A group ends with its label and a leaf adds its value: the string abc under the key name
    // gives the parent's path followed by "/name:abc".
    const QString parentPath = mParent ? mParent->path_Desc() : QString();
    if (isGroup())
        return parentPath + u'/' + itemLabelText();
    return parentPath + u'/' + itemLabelText() + u':' + itemValue();
}

QString TreeNode::description() const
{
    return u'<' + plist().description() + u'>';
}

TreeNode* TreeNode::insertChild(size_t index, const QString& key, const PlistValue& value)
{
    // The caller must pass an index from 0 to the number of children, and for a dictionary an
    // unused key at its sorted place. Neither is checked here, and a wrong place breaks the binary
    // searches.
    ensureChildren();
    auto node = std::make_unique<TreeNode>(value, this);
    // The node stays where it is on the heap when the list moves its entries, so this pointer
    // remains valid after the insertion.
    TreeNode* raw = node.get();
    mChildren.insert(mChildren.begin() + std::ptrdiff_t(index), Child{key, std::move(node)});
    renumberFrom(index);
    return raw;
}

TreeNode* TreeNode::addItem_ofLabel_toLabel(const PlistValue& value, const PlistValue& label,
                                            const PlistValue& targetLabel)
{
    if (!isGroup()) {
        nodewellLog(QStringLiteral("attempt to addItem to non-group: %1").arg(plistTypeName(type())));
        return nullptr;
    }
    check_Status();
    TreeNode* added = nullptr;
    if (mKind == Kind::Dict) {
        // The target label is preferred as key, then the item's own label. Labels that are not
        // strings, such as an array index, are passed over, and another_Key then starts from
        // "newKey".
        std::optional<QString> wanted;
        if (const QString* s = targetLabel.string())
            wanted = *s;
        else if (const QString* s2 = label.string())
            wanted = *s2;
        // another_Key returns nothing only for a node that is not a dictionary, which is ruled out
        // here.
        const QString key = *another_Key(wanted);
        const auto it = std::lower_bound(mChildren.begin(), mChildren.end(), key,
                                         [](const Child& c, const QString& k) { return compareKeys(c.key, k) < 0; });
        added = insertChild(size_t(it - mChildren.begin()), key, value);
    } else {
        ensureChildren();
        size_t index = mChildren.size();
        // The target index is clamped: in an array of three, 10 appends at 3 and -1 inserts at 0.
        // Without a numeric target the item goes to the end.
        if (targetLabel.isNumber() && !targetLabel.isBooleanType()) {
            const int64_t i = targetLabel.integer().value_or(0);
            index = size_t(std::clamp<int64_t>(i, 0, int64_t(mChildren.size())));
        }
        added = insertChild(index, QString(), value);
    }
    nodewellLog(QStringLiteral("addItem: %1").arg(added->path_Desc()));
    check_Status();
    return added;
}

std::optional<QString> TreeNode::another_Key(const std::optional<QString>& base) const
{
    if (mKind != Kind::Dict)
        return std::nullopt;
    const QString b = base ? *base : QStringLiteral("newKey");
    if (!childForKey(b))
        return b;
    // The number is appended to the original base: with "a" and "a2" taken the result is "a3". It
    // ends because the dictionary has finitely many keys.
    for (long n = 2;; ++n) {
        const QString k = b + QString::number(n);
        if (!childForKey(k))
            return k;
    }
}

std::unique_ptr<TreeNode> TreeNode::removeChild(TreeNode* node)
{
    if (mKind == Kind::Leaf || !node || node->mParent != this)
        return nullptr;
    ensureChildren();
    const int64_t r = indexOfChild(node);
    if (r == kNotFound)
        return nullptr;
    // Logged while the node is still attached, because its path is built through the parent.
    nodewellLog(QStringLiteral("removeChild: %1").arg(node->path_Desc()));
    check_Status();
    // Ownership passes to the caller; dropping the returned pointer frees the whole subtree.
    std::unique_ptr<TreeNode> out = std::move(mChildren[size_t(r)].node);
    mChildren.erase(mChildren.begin() + std::ptrdiff_t(r));
    renumberFrom(size_t(r));
    // With the parent cleared, lookups in the old parent reject the node although its stored row
    // remains.
    out->mParent = nullptr;
    check_Status();
    return out;
}

void TreeNode::check_Status() const
{
    // Only logs what it finds and repairs nothing. Containers not yet split are skipped, as they
    // have no child nodes to compare.
    std::vector<const TreeNode*> pending{this};
    while (!pending.empty()) {
        const TreeNode* n = pending.back();
        pending.pop_back();
        if (!n->isRoot() && n->type() == PlistType::None)
            nodewellLog(QStringLiteral("type is unknown: self = %1").arg(n->description()));
        if (!n->mMaterialized)
            continue;
        for (const Child& c : n->mChildren) {
            if (c.node->mParent != n)
                nodewellLog(QStringLiteral("child's parent is not me: self = %1\nchild = %2")
                                .arg(n->path_Desc(), c.node->path_Desc()));
            else if (c.node->isGroup())
                pending.push_back(c.node.get());
        }
    }
}

// ---- conversions

PlistValue TreeNode::plistWithType(PlistType target) const
{
    const PlistType current = type();
    if (target == current)
        return plist();
    if (isGroup()) {
        // A group becomes another type through its first child, if that is a leaf; the rest is
        // dropped. An array of "12" and "x" becomes the number 12, while an empty group or one
        // that starts with a group gives the default value.
        TreeNode* first = childAtIndex(0);
        if (first && !first->isGroup())
            return first->plistWithType(target);
        return defaultValueOfPlistType(target);
    }
    if (target == PlistType::Dictionary)
        return PlistDict{{QStringLiteral(""), mValue}};
    if (target == PlistType::Array)
        return PlistArray{mValue};
    // Leaf to leaf, from the value's description text.
    const QString text = mValue.isBooleanType() ? (*mValue.boolean() ? QStringLiteral("1") : QStringLiteral("0"))
                                                : plistDescriptionText(mValue);
    // A boolean has the text "1" or "0" here, so true becomes the number 1 and the string "1", not
    // the YES that itemValue shows.
    switch (target) {
    case PlistType::String: return text;
    case PlistType::Number: return numberFromText(text);
    // All text is true unless it is empty, is exactly NO or starts with 0, so "0.5" gives false.
    // Text typed for a boolean follows another rule, in plistWithValue.
    case PlistType::Boolean: return !(text.startsWith(u'0') || text == QLatin1String("NO") || text.isEmpty());
    case PlistType::Date:
        if (const std::optional<PlistDate> d = dateFromDescription(text))
            return *d;
        // Text that is no date becomes the current time.
        return defaultValueOfPlistType(target);
    // No leaf of another type is converted to data; the result is empty data.
    default: return defaultValueOfPlistType(target);
    }
}

PlistValue TreeNode::plistWithValue(const QString& text) const
{
    // Reads the text as this node's own type. Null means that it was refused, which can happen for
    // dates and data and always does for groups; a number is never refused.
    switch (type()) {
    case PlistType::String: return text;
    case PlistType::Number: return numberFromText(text);
    case PlistType::Boolean: {
        // Only the first character counts, and empty text gives false.
        const QChar c = text.isEmpty() ? QChar() : text[0];
        return c == u'1' || c == u'T' || c == u'Y' || c == u't' || c == u'y';
    }
    case PlistType::Date:
        if (const std::optional<PlistDate> d = dateFromDescription(text))
            return *d;
        return PlistValue();
    case PlistType::Data: {
        const PlistReadResult r = readOpenStepPlist(text);
        // The text must parse as data, such as "<01020304>"; text that parses as a plain string is
        // refused.
        return r.ok() && r.value.isData() ? r.value : PlistValue();
    }
    default: return PlistValue();
    }
}

PlistValue TreeNode::itemPList(int64_t index) const
{
    const TreeNode* c = childAtIndex(index);
    return c ? c->plist() : PlistValue();
}

QString TreeNode::itemAsKey(int64_t index) const
{
    const PlistValue v = itemPList(index);
    return v.isNull() ? QString() : plistDescriptionText(v);
}

std::vector<PlistValue> TreeNode::arrayOfKeys() const
{
    std::vector<PlistValue> keys;
    for (int64_t i = 0; i < numberOfChildren(); ++i)
        keys.push_back(labelOfChild(childAtIndex(i)));
    return keys;
}

std::vector<PlistValue> TreeNode::arrayOfValues() const
{
    std::vector<PlistValue> values;
    for (int64_t i = 0; i < numberOfChildren(); ++i)
        values.push_back(itemPList(i));
    return values;
}

PlistValue TreeNode::plistWithConversion(int mode) const
{
    // The mode picks a layout that both directions share: 0 keys only, 1 values only, 2 key before
    // value, 3 value before key, 4 all keys then all values, 5 all values then all keys. Null
    // marks a bad mode or a leaf.
    if (mode < 0 || mode > 5 || !isGroup())
        return PlistValue();
    const int64_t n = numberOfChildren();
    const QString empty = QStringLiteral("");
    if (mKind == Kind::Array) {
        std::vector<std::pair<QString, PlistValue>> e;
        switch (mode) {
        case 0:
            for (int64_t i = 0; i < n; ++i)
                e.emplace_back(itemAsKey(i), empty);
            break;
        case 1:
            // Numbering starts at 1. As a tree the entries sort as text, so "item 10" comes before
            // "item 2".
            for (int64_t i = 0; i < n; ++i)
                e.emplace_back(QStringLiteral("item %1").arg(i + 1), itemPList(i));
            break;
        case 2:
        case 3:
            // Mode 2 turns a, 1, b, 2 into a=1 and b=2; mode 3 gets the same from 1, a, 2, b. The
            // bound leaves out the last element of an odd count.
            for (int64_t j = 0; 2 * j + 1 < n; ++j) {
                if (mode == 2)
                    e.emplace_back(itemAsKey(2 * j), itemPList(2 * j + 1));
                else
                    e.emplace_back(itemAsKey(2 * j + 1), itemPList(2 * j));
            }
            // The element left over becomes a key with an empty value in mode 2, and a value under
            // an empty key in mode 3.
            if (n % 2) {
                if (mode == 2)
                    e.emplace_back(itemAsKey(n - 1), empty);
                else
                    e.emplace_back(empty, itemPList(n - 1));
            }
            break;
        default: {
            // With five elements half is 2: mode 4 turns a, b, 1, 2, c into a=1 and b=2, and the
            // last element, c, is the one left over.
            const int64_t half = n / 2;
            for (int64_t j = 0; j < half; ++j) {
                if (mode == 4)
                    e.emplace_back(itemAsKey(j), itemPList(half + j));
                else
                    e.emplace_back(itemAsKey(half + j), itemPList(j));
            }
            if (n % 2) {
                if (mode == 4)
                    e.emplace_back(itemAsKey(n - 1), empty);
                else
                    e.emplace_back(empty, itemPList(n - 1));
            }
            break;
        }
        }
        return dictionaryOf(std::move(e));
    }
    const QStringList keys = sorted_Keys();
    std::vector<PlistValue> values = arrayOfValues();
    PlistArray out;
    switch (mode) {
    case 0:
        for (const QString& k : keys)
            out.append(k);
        break;
    case 1:
        for (const PlistValue& v : values)
            out.append(v);
        break;
    case 2:
    case 3:
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (mode == 2) {
                out.append(keys[i]);
                out.append(values[size_t(i)]);
            } else {
                out.append(values[size_t(i)]);
                out.append(keys[i]);
            }
        }
        break;
    case 4:
        for (const QString& k : keys)
            out.append(k);
        for (const PlistValue& v : values)
            out.append(v);
        break;
    default:
        for (const PlistValue& v : values)
            out.append(v);
        for (const QString& k : keys)
            out.append(k);
        break;
    }
    return out;
}

bool TreeNode::isDescendant_OfNode(const TreeNode* other) const
{
    // Starts at the node itself, so a node counts as its own descendant.
    for (const TreeNode* n = this; n; n = n->mParent) {
        if (n == other)
            return true;
    }
    return false;
}

bool TreeNode::isDescendantOfNodeInArray(const std::vector<TreeNode*>& nodes) const
{
    return std::any_of(nodes.begin(), nodes.end(), [this](const TreeNode* n) { return isDescendant_OfNode(n); });
}

std::vector<TreeNode*> TreeNode::minimumNodeCoverFromNodesInArray(const std::vector<TreeNode*>& nodes)
{
    std::vector<TreeNode*> work = nodes;
    std::vector<TreeNode*> result;
    auto inWork = [&](TreeNode* n) { return std::find(work.begin(), work.end(), n) != work.end(); };
    auto removeFromWork = [&](TreeNode* n) {
        const auto it = std::find(work.begin(), work.end(), n);
        if (it != work.end())
            work.erase(it);
    };
    while (!work.empty()) {
        TreeNode* node = work.front();
        work.erase(work.begin());
        // Climbs while the parent is also in the list: for A1, A, B with A1 inside A, the first
        // round moves from A1 up to A, and the result is A, B.
        while (node->nodeParent() && inWork(node->nodeParent())) {
            removeFromWork(node);
            node = node->nodeParent();
        }
        // Nodes below one already taken add nothing, and a repeated node is dropped too, since it
        // counts as its own descendant.
        if (!node->isDescendantOfNodeInArray(result))
            result.push_back(node);
        removeFromWork(node);
    }
    return result;
}

// ---- TreeRoot

TreeRoot::TreeRoot(const PlistValue& value)
{
    mKind = Kind::Array;
    // There is no held value to split, so inherited methods work on the child list directly. A
    // null value leaves the tree empty.
    mMaterialized = true;
    if (!value.isNull())
        mChildren.push_back({QString(), std::make_unique<TreeNode>(value, this)});
}

PlistValue TreeRoot::plist() const
{
    // Gives the top value itself, not an array around it; an empty tree gives an empty array.
    return mChildren.empty() ? PlistValue(PlistArray{}) : mChildren.front().node->plist();
}

int64_t TreeRoot::numberOfChildren() const
{
    return mChildren.empty() ? 0 : 1;
}

TreeNode* TreeRoot::childAtIndex(int64_t) const
{
    // The index is ignored: any index yields the one child.
    return mChildren.empty() ? nullptr : mChildren.front().node.get();
}

PlistValue TreeRoot::labelOfChild(const TreeNode*) const
{
    return QStringLiteral("Root");
}

TreeNode* TreeRoot::addItem_ofLabel_toLabel(const PlistValue& value, const PlistValue& label,
                                            const PlistValue& targetLabel)
{
    // A second top value is refused with null.
    if (!mChildren.empty())
        return nullptr;
    return TreeNode::addItem_ofLabel_toLabel(value, label, targetLabel);
}

TreeNode* TreeRoot::nodeIntoInsert()
{
    // New items go into the top value when there is one, because the root itself takes no second
    // child.
    return mChildren.empty() ? this : mChildren.front().node.get();
}
