/*
 * Turns the styled-text model into a property list and back, and styled text into plain text with
 * inline tags and back. In the list, runs point to styles by position in the style array, so its
 * order carries meaning. Tag text has no indices: apart from graphics, the writer puts out only
 * what changed since the last tag of that kind, and the reader keeps a running set of attributes
 * that later tags alter. Graphics go through one shared set of hooks, which may be unset, so each
 * use tests its hook first.
 */
#include "ZBStylePlist.h"

#include "ZAttrString.h"
#include "ZBFileRef.h"
#include "ZBFont.h"
#include "ZBStyleAttributes.h"

#include <QDebug>

#include <cmath>
#include <cstdio>
#include <variant>

ZBStyleGraphicsHooks& styleGraphicsHooks()
{
    // Built on the first call, so code that fills the hooks during static initialisation finds
    // them already constructed.
    static ZBStyleGraphicsHooks hooks;
    return hooks;
}

// Keeps three significant digits, so a component of 0.12345 is stored as 0.123 and reads back
// slightly changed. The plist writer leaves the key out for a null colour instead of calling this.
QString colorPlistString(const ZColorPtr& c)
{
    double r, g, b, a;
    getRGBAOfColor(c, &r, &g, &b, &a);
    return QString::asprintf("{%.3g, %.3g, %.3g, %.3g}", r, g, b, a);
}

ZColorPtr colorFromPlistString(const QString* s)
{
    if (!s)
        return nullptr;
    const QByteArray bytes = s->toUtf8();
    double r, g, b, a = 1;
    // The count returned covers numbers only. "{1, 0, 0}" stops this scan at three, so the second
    // pattern takes it with alpha 1. Blanks in the pattern also match no blank at all, so
    // "{1,0,0,1}" is read too.
    if (std::sscanf(bytes.constData(), "{%lf, %lf, %lf, %lf}", &r, &g, &b, &a) == 4)
        return colorWithRGBA(r, g, b, a);
    if (std::sscanf(bytes.constData(), "{%lf, %lf, %lf}", &r, &g, &b) == 3)
        return colorWithRGBA(r, g, b, 1);
    return nullptr;
}

PlistArray plistForDocFRef_backupsGraphicsLocs(const ZBQDStyleList& styles, const ZBFileRef* doc, bool backupsLocs)
{
    PlistArray array;
    for (const ZBQDStylePtr& s : styles.styleArray()) {
        PlistDict d;
        // Size 0 and face 0 are left out, as are null colours; a missing key then stands for that
        // value when the list is read.
        if (s->fontSize() != 0)
            d.set("fontSize", s->fontSize());
        if (s->qdFace() != 0)
            d.set("face", faceLettersFromFlags(s->qdFace(), false));
        if (s->charColor())
            d.set("fontRGBA", colorPlistString(s->charColor()));
        if (s->backColor())
            d.set("backRGBA", colorPlistString(s->backColor()));
        if (s->frameColor())
            d.set("frameRGBA", colorPlistString(s->frameColor()));
        // The hook may give no list for a cell. The style is then written without its graphic but
        // still takes its place in the array.
        if (s->attachment() && styleGraphicsHooks().plistOfAttachment)
            if (auto g = styleGraphicsHooks().plistOfAttachment(s->attachment(), doc, backupsLocs))
                d.set("graphic", *g);
        // Appended even when the dictionary is empty: runs name styles by position, so dropping
        // one would shift the index of those after it.
        array.append(d);
    }
    return array;
}

PlistArray plistWithRuns(const ZBQDStyleRunList& runs)
{
    PlistArray array;
    for (uint64_t i = 0; i < runs.count(); ++i)
        array.append(PlistDict{{"offset", PlistValue(runs.runArray()[i].offset)},
                               {"index", PlistValue(runs.runArray()[i].index)}});
    return array;
}

PlistDict attributesPlistForDocFRef_biFont_backupsGraphicsLocs(const ZBQDAttributes& model, const ZBFileRef* doc,
                                                               const ZBBiFont* pair, bool backupsLocs)
{
    PlistDict d;
    d.set("defaultFontSize", model.fontBaseSize());
    d.set("styles", plistForDocFRef_backupsGraphicsLocs(model.styleList(), doc, backupsLocs));
    d.set("runs", plistWithRuns(model.runList()));
    // The two names are written independently, but biFontFromPlist needs both, along with a size
    // above 0, to build a pair.
    if (pair && pair->baseFont())
        d.set("romanFont", pair->baseFont()->postscriptName());
    if (pair && pair->kanjiFont())
        d.set("kanjiFont", pair->kanjiFont()->postscriptName());
    return d;
}

void readStylePlist_forDocFRef(ZBQDStyleList* styles, const PlistArray& array, const ZBFileRef* doc)
{
    for (const PlistValue& item : array) {
        const PlistDict* d = item.dict();
        if (!d)
            continue;
        ZBQDStyle s;
        if (const PlistValue* n = d->number_ForKey("fontSize"))
            s.setFontSize(n->real().value_or(0));
        s.setQdFace(faceFlagsFromLetters(d->string_ForKey("face"), false));
        // A missing key reaches colorFromPlistString as a null pointer and comes back as a null
        // colour, as does text that matches neither pattern.
        s.setCharColor(colorFromPlistString(d->string_ForKey("fontRGBA")));
        s.setBackColor(colorFromPlistString(d->string_ForKey("backRGBA")));
        s.setFrameColor(colorFromPlistString(d->string_ForKey("frameRGBA")));
        if (const PlistDict* g = d->dictionary_ForKey("graphic"); g && styleGraphicsHooks().attachmentWithPlist)
            s.setAttachment(styleGraphicsHooks().attachmentWithPlist(*g, doc));
        styles->appendStyle(s);
    }
}

// Stops at the first bad item. Runs before it have already been appended, so after false the
// caller should not use the list.
bool readRunPlist(ZBQDStyleRunList* runs, const PlistArray& array)
{
    for (int64_t i = 0; i < array.count(); ++i) {
        const PlistDict* d = array.dictionary_AtIndex(i);
        const PlistValue* offset = d ? d->number_ForKey("offset") : nullptr;
        const PlistValue* index = d ? d->number_ForKey("index") : nullptr;
        // A missing dictionary, key or integer value becomes -1, so one test below catches these
        // and real negatives alike. An item with offset 5 and no index gives x = -1 and fails the
        // read.
        const int64_t o = offset ? offset->integer().value_or(-1) : -1;
        const int64_t x = index ? index->integer().value_or(-1) : -1;
        // Negative numbers would wrap to huge offsets and indices.
        if (o < 0 || x < 0) {
            qWarning().noquote() << QStringLiteral("ZNSQDStyleRunList::ReadPlist bad item at %1: %2")
                                        .arg(i)
                                        .arg(array.at(i).description());
            return false;
        }
        runs->appendRunUnmerged({uint64_t(o), uint64_t(x)});
    }
    return true;
}

// Styles are read before runs, so a failure in the runs leaves the model partly filled. outPair is
// optional and is written only on success, where it may still be set to null if the list names no
// usable pair.
bool readPlist_forDocFRef_biFont(ZBQDAttributes* model, const PlistDict& plist, const ZBFileRef* doc,
                                 ZBBiFontPtr* outPair)
{
    // Cleared first, so a list without a size leaves 0 and not whatever the model held before.
    model->setFontBaseSize(0);
    if (const PlistValue* n = plist.number_ForKey("defaultFontSize"))
        model->setFontBaseSize(n->real().value_or(0));
    const PlistArray* styles = plist.array_ForKey("styles");
    if (!styles)
        return false;
    readStylePlist_forDocFRef(&model->styleList(), *styles, doc);
    const PlistArray* runs = plist.array_ForKey("runs");
    if (!runs || !readRunPlist(&model->runList(), *runs))
        return false;
    if (outPair)
        *outPair = biFontFromPlist(plist);
    return true;
}

ZBBiFontPtr biFontFromPlist(const PlistDict& plist)
{
    const PlistValue* size = plist.number_ForKey("defaultFontSize");
    const QString* roman = plist.string_ForKey("romanFont");
    const QString* kanji = plist.string_ForKey("kanjiFont");
    // Written as "not above 0" so that NaN is refused along with zero and negatives. Passing this
    // test also proves that real() holds a value, which the dereference at the end relies on.
    if (!size || !(size->real().value_or(0) > 0) || !roman || !kanji)
        return nullptr;
    ZBFont* r = findSuiteFont(*roman);
    ZBFont* k = findSuiteFont(*kanji);
    if (!r || !k)
        return nullptr;
    return ZBBiFont::biFontWithBase_kanji_size(r, k, *size->real());
}

namespace {
QString rgbTagValue(const ZColorPtr& c)
{
    // An empty value is how a tag says "no colour"; settingOf reads it back as a null colour.
    if (!c)
        return QString();
    return QString::asprintf("%.3g,%.3g,%.3g", c->red, c->green, c->blue);
}

bool sameStyleColor(const ZColorPtr& a, const ZColorPtr& b)
{
    // The pointer test also makes two null colours equal; one null and one real colour always
    // differ.
    return a == b || (a && b && colorsAreEqual(a, b));
}
}  // namespace

// Walks the style runs of the range and copies the text between them, with tags set in where a run
// differs from prev. prev starts as a default style, so the first run gets tags only for what
// departs from that. With the mark "@", a run of size 12 begins with "@fontSize<12>".
QString styleMarkTextOfRange(const ZAttrString& text, ZRange range, const QString& mark, double baseSize)
{
    const auto model = ZBQDAttributes::attributesFromString_range_fontBaseSize_monoStyled(text, range, baseSize, false);
    const uint64_t len = uint64_t(text.length());
    // Clips the range to the text without adding location and length, which could overflow. For
    // text of length 12, {8, 10} becomes {8, 4} and {20, 3} becomes {12, 0}.
    const ZRange r =
        range.location >= len ? ZRange{len, 0} : ZRange{range.location, std::min(range.length, len - range.location)};
    const QString& s = text.string();
    ZBQDStyle prev;
    QString out;
    uint64_t pos = r.location;
    const auto tag = [&](const QString& key, const QString& value) { return mark + key + '<' + value + '>'; };
    for (uint64_t i = 0; i < model->runList().count(); ++i) {
        ZRange runRange;
        uint64_t index = 0;
        // Runs that do not meet the range, or whose index has no style in the list, get no tags;
        // their text is still copied by a later mid().
        if (!model->runList().getRunRange_styleIndex_forTextRange_runIndex(&runRange, &index, r, i) ||
            index >= model->styleList().count())
            continue;
        const ZBQDStyle& st = *model->styleList().styleAtIndex(index);
        QString tags;
        // prev moves only when a tag is written, so a series of tiny steps is measured from the
        // last written size and gets a tag once it adds up to more than the tolerance.
        if (std::fabs(st.fontSize() - prev.fontSize()) > kZSizeTolerance) {
            tags += tag("fontSize", st.fontSize() > 0 ? QString::asprintf("%.3g", st.fontSize()) : QString());
            prev.setFontSize(st.fontSize());
        }
        if (st.qdFace() != prev.qdFace()) {
            tags += tag("face", faceLettersFromFlags(st.qdFace(), false));
            prev.setQdFace(st.qdFace());
        }
        if (!sameStyleColor(st.charColor(), prev.charColor())) {
            tags += tag("fontRGB", rgbTagValue(st.charColor()));
            prev.setCharColor(st.charColor());
        }
        if (!sameStyleColor(st.backColor(), prev.backColor())) {
            tags += tag("backRGB", rgbTagValue(st.backColor()));
            prev.setBackColor(st.backColor());
        }
        if (!sameStyleColor(st.frameColor(), prev.frameColor())) {
            tags += tag("frameRGB", rgbTagValue(st.frameColor()));
            prev.setFrameColor(st.frameColor());
        }
        // Graphics are not compared with prev: each one stands for its own character and needs its
        // own tag, even next to an equal one.
        const bool graphic = bool(st.attachment());
        if (graphic) {
            QString path, options;
            if (styleGraphicsHooks().pathAndOptions)
                styleGraphicsHooks().pathAndOptions(st.attachment(), &path, &options);
            // The second mark parts the path from the options: "@graphic<p.pdf@w=2>" for the mark
            // "@". It is written even when the options are empty, which lets the reader find the
            // end of a path that contains '>'.
            tags += mark + "graphic<" + path + mark + options + '>';
        }
        // pos stays where it is, so this run's text goes out together with the next piece copied.
        if (tags.isEmpty())
            continue;
        // The min() makes the count 0 when the run starts before pos; the unsigned subtraction
        // would otherwise wrap.
        out += s.mid(qsizetype(pos), qsizetype(runRange.location - std::min(pos, runRange.location)));
        out += tags;
        pos = std::max(pos, runRange.location);
        // The tag replaces the attachment character, so that character is stepped over, though not
        // past the end of the range.
        if (graphic)
            pos = std::min(pos + 1, r.end());
    }
    out += s.mid(qsizetype(pos), qsizetype(r.end() - pos));
    return out;
}

namespace {
// One parsed tag. flag tells which single field of style counts; the others only hold their
// defaults.
struct Setting {
    uint32_t flag;
    ZBQDStyle style;
};
using Piece = std::variant<QString, Setting, ZAttachmentPtr>;

// Succeeds only if the numbers use up the whole value. "%n" must end the format: it stores the
// bytes consumed and is not part of sscanf's count. "1,0,0;" yields three numbers but uses 5 of 6
// bytes, so it fails. used stays -1 when the scan stops before "%n".
bool scanWhole(const QString& value, const char* format, double* a, double* b = nullptr, double* c = nullptr)
{
    const QByteArray bytes = value.toUtf8();
    int used = -1;
    const int want = c ? 3 : 1;
    int got;
    if (c)
        got = std::sscanf(bytes.constData(), format, a, b, c, &used);
    else
        got = std::sscanf(bytes.constData(), format, a, &used);
    return got == want && used == bytes.size();
}

// Gives nothing for an unknown key or a bad value. The caller has already moved past the tag, so a
// refused tag disappears from the text.
std::optional<Piece> settingOf(const QString& key, const QString& value, const QString& mark, const ZBFileRef* doc)
{
    Setting s;
    if (key == QLatin1String("fontSize")) {
        double v = 0;
        // An empty value means size 0, matching the empty tag the writer uses for sizes not above
        // 0.
        if (!value.isEmpty()) {
            float f = 0;
            int used = -1;
            const QByteArray bytes = value.toUtf8();
            if (std::sscanf(bytes.constData(), "%f%n", &f, &used) != 1 || used != bytes.size())
                return std::nullopt;
            v = f;
        }
        s.flag = kZStyleSize;
        s.style.setFontSize(v);
        return s;
    }
    if (key == QLatin1String("face")) {
        // The separate flag is needed because a face of 0 is a legal result, not a sign of bad
        // letters.
        bool valid = false;
        const uint8_t face = faceFlagsFromLetters(&value, false, &valid);
        if (!valid)
            return std::nullopt;
        s.flag = kZStyleFace;
        s.style.setQdFace(face);
        return s;
    }
    // Keys ending in "RGB" arrive with an 'A' added by the caller, so both spellings land here.
    // The value still holds exactly three numbers: "1,0,0,1" is refused, and alpha is set to 1.
    const bool fore = key == QLatin1String("fontRGBA"), back = key == QLatin1String("backRGBA"),
               frame = key == QLatin1String("frameRGBA");
    if (fore || back || frame) {
        // Stays null for an empty value but still makes a Setting, which is how a tag ends an
        // earlier colour.
        ZColorPtr c;
        if (!value.isEmpty()) {
            double r, g, b;
            if (!scanWhole(value, "%lf,%lf,%lf%n", &r, &g, &b))
                return std::nullopt;
            c = colorWithRGBA(r, g, b, 1);
        }
        s.flag = fore ? kZStyleForeColor : back ? kZStyleBackColor : kZStyleFrameColor;
        s.style.setPartColor_forMode(c, s.flag);
        return s;
    }
    if (key == QLatin1String("graphic")) {
        if (value.isEmpty() || !styleGraphicsHooks().attachmentWithFile)
            return std::nullopt;
        const qsizetype at = value.lastIndexOf(mark);
        const QString path = at < 0 ? value : value.left(at);
        const QString options = at < 0 ? QString() : value.mid(at + mark.size());
        // Pasted text names a graphic only by an existing file.
        const ZBFileRefPtr ref = path.isEmpty() ? nullptr : ZBFileRef::fileRefWithPath(path);
        if (!ref || !ref->fileExists() || ref->isDirectory())
            return std::nullopt;
        ZAttachmentPtr a = styleGraphicsHooks().attachmentWithFile(path, options, doc);
        if (!a)
            return std::nullopt;
        return Piece(a);
    }
    return std::nullopt;
}
}  // namespace

// Works in two passes: first the text is cut into plain pieces, settings and graphics, then the
// pieces are joined while current gathers the settings.
ZAttrString attributedTextFromStyleMarks(const QString& text, const QString& mark, const ZBFileRef* doc,
                                         double baseSize)
{
    std::vector<Piece> pieces;
    qsizetype pos = 0;
    const qsizetype ml = mark.size();
    while (pos <= text.size()) {
        // An empty mark would match at every position, so it counts as no mark and the whole text
        // becomes one plain piece.
        const qsizetype m = mark.isEmpty() ? -1 : text.indexOf(mark, pos);
        qsizetype lt = -1, gt = -1;
        QString key;
        if (m >= 0 && m + ml < text.size())
            lt = text.indexOf('<', m + ml);
        if (lt >= 0) {
            key = text.mid(m + ml, lt - m - ml);
            if (key == QLatin1String("fontRGB") || key == QLatin1String("backRGB") || key == QLatin1String("frameRGB"))
                key += 'A';
            if (key == QLatin1String("graphic")) {
                // Looks for '>' only after the second mark, since a file path may hold a '>' of
                // its own.
                const qsizetype m2 = text.indexOf(mark, lt + 1);
                gt = text.indexOf('>', m2 >= 0 ? m2 + ml : lt + 1);
            } else {
                gt = text.indexOf('>', lt + 1);
            }
        }
        // Without a complete tag ahead, the rest is plain text, including any mark in it. After a
        // tag that ends the text, pos equals the size and no empty piece is added.
        if (gt < 0) {
            if (pos < text.size())
                pieces.emplace_back(text.mid(pos));
            break;
        }
        if (m > pos)
            pieces.emplace_back(text.mid(pos, m - pos));
        pos = gt + 1;
        // Length is counted from the mark through '>'. Graphic tags are exempt because paths can
        // be long. Other tags of 256 or more characters are passed over unparsed, and pos already
        // lies beyond them.
        if (gt + 1 - m >= 256 && key != QLatin1String("graphic"))
            continue;
        if (auto p = settingOf(key, text.mid(lt + 1, gt - lt - 1), mark, doc))
            pieces.push_back(std::move(*p));
    }

    const ZBBiFontPtr pair = ZBBiFont::biFontByReplacingWithSize(defaultBiFont(), baseSize);
    // Carries over from piece to piece, so a setting lasts until a later tag of the same kind
    // changes it.
    PlistDict current;
    if (pair->baseFont()) {
        current.set(ZAttr::Font, fontAttrValue(pair->baseFont()));
        current.set(ZAttr::FontSize, pair->fontSize());
    }
    ZAttrString out;
    {
        ZAttrString::EditingBatch batch(out);
        for (const Piece& p : pieces) {
            if (const QString* t = std::get_if<QString>(&p)) {
                out.append(ZAttrString(*t, current));
            } else if (const ZAttachmentPtr* a = std::get_if<ZAttachmentPtr>(&p)) {
                // The graphic's character gets the cell as its only attribute; the gathered
                // settings resume with the next text piece.
                out.append(
                    ZAttrString(QString(QChar(kZAttachmentChar)), PlistDict{{ZAttr::GraphicsCell, PlistValue(*a)}}));
            } else {
                const Setting& s = std::get<Setting>(p);
                // A face tag states the whole face, not a change to it, so the complement is
                // passed as well to name the bits that are absent: face 0x01 gives 0xFE.
                applyQDStyleToAttributes(current, s.flag, s.style,
                                         s.flag == kZStyleFace ? uint8_t(~s.style.qdFace()) : 0);
            }
        }
    }
    // Comes after the batch has closed and covers the whole text, because the pieces were built
    // with the pair's base font alone.
    fixBiFontInRange(&out, {0, uint64_t(out.length())}, *pair);
    return out;
}
