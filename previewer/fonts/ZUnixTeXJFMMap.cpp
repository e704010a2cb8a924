/*
 * Keeps two editable font maps, from JFM names and from Textures source names to system fonts, and
 * moves them between preference files, memory and a panel. Both owners share the base class's
 * steps: readMaps lays the rows of place 2 over those of place 1, and writeMaps stores what
 * makeMapPlist returns, then resets the kanji maps and calls the refresher. Rows live in parallel
 * lists matched by index, so names and specs must grow, shrink and keep their order together.
 * While a panel is open its owner's rows are the ones being edited, and setMaps takes them back by
 * position. File places, panel factory and refresher are process-wide hooks that must be installed
 * before they have an effect.
 */
#include "ZUnixTeXJFMMap.h"

#include "Bundle.h"
#include "ZBPaths.h"
#include "StringUtils.h"
#include "ZBFont.h"
#include "PlistCodec.h"
#include "ZTFMFinders.h"

#include <QFileInfo>

namespace {

// A function-local static is built on the first call, so a setter may run during the static
// initialisation of another source file. The other slots work the same way.
ZJFMMapFileLookup& lookupSlot()
{
    static ZJFMMapFileLookup lookup;
    return lookup;
}

ZJFMMapWriteFileLookup& writeLookupSlot()
{
    static ZJFMMapWriteFileLookup lookup;
    return lookup;
}

std::function<void(uint32_t)>& refresherSlot()
{
    static std::function<void(uint32_t)> refresher;
    return refresher;
}

ZBFontMapPanelFactory& panelFactorySlot()
{
    static ZBFontMapPanelFactory factory;
    return factory;
}

// A plain face is written as no key at all; the plist readers start from face 0 when the key is
// absent, so it comes back the same.
void putFace(PlistDict& d, const QString& key, uint8_t face)
{
    if (face != 0)
        d.set(key, PlistValue(faceLetters(face)));
}

// Indexed by kind (0 pTeX, 1 Textures), then by format (0 text, 1 plist).
const char* const kMapFileNames[2][2] = {{"texts/ptex map", "texts/ptex map.plist"},
                                         {"texts/textures map", "texts/textures map.plist"}};

// A missing file, a failed read and a plist whose root is no array all give none, which lets
// readMaps fall back to the text file. An empty array is still a result and stops that fallback.
std::optional<PlistArray> readArrayFile(const ZBFileRefPtr& file)
{
    if (!file || !file->fileExists())
        return std::nullopt;
    PlistReadResult r = readPlistFile(file->filePath());
    if (!r.ok() || !r.value.array())
        return std::nullopt;
    return *r.value.array();
}

// The order matters: UTF-8 is strict, so Japanese text in the Macintosh encoding rarely passes for
// it and goes on to the second try. Latin-1 accepts any bytes, so there is always a string in the
// end.
QString decodeText(const QByteArray& bytes)
{
    if (std::optional<QString> s = stringFromData(bytes, kCFStringEncodingUTF8))
        return *s;
    if (std::optional<QString> s = stringFromData(bytes, kCFStringEncodingMacJapanese))
        return *s;
    return QString::fromLatin1(bytes);
}

// The text between the quotation marks of an item `key = "value"` followed by `end`.
QString quotedItem(const QString& field, const QString& key, qsizetype* from)
{
    // On failure *from stays as it was, so the caller can try another key at the same place. After
    // a match it may lie beyond the end of the field; the next call then finds no key and returns
    // empty.
    qsizetype i = *from;
    auto skipSpaces = [&] {
        while (i < field.size() && field[i] == u' ')
            ++i;
    };
    skipSpaces();
    if (!field.mid(i).startsWith(key))
        return {};
    i += key.size();
    skipSpaces();
    if (i >= field.size() || field[i] != u'=')
        return {};
    ++i;
    skipSpaces();
    if (i >= field.size() || field[i] != u'"')
        return {};
    const qsizetype close = field.indexOf(u'"', i + 1);
    if (close < 0)
        return {};
    *from = close + 2;  // past the comma or full stop
    return field.mid(i + 1, close - i - 1);
}

}  // namespace

void setJFMMapPrefFileLookup(ZJFMMapFileLookup lookup)
{
    lookupSlot() = std::move(lookup);
}

ZBFileRefPtr jfmMapPrefFile(int where, int kind, bool plist)
{
    // An installed look-up replaces the rest of this function, range checks included, so it must
    // cope with each place and kind itself. Without one only place 1 exists, the bundle's
    // DefaultPrefs folder, and readMaps gets nothing from place 2.
    if (lookupSlot())
        return lookupSlot()(where, kind, plist);
    if (where != 1 || kind < 0 || kind > 1)
        return nullptr;
    const QString path = mainBundleResourcePath() + QStringLiteral("/DefaultPrefs/") +
                         QString::fromLatin1(kMapFileNames[kind][plist ? 1 : 0]);
    return QFileInfo(path).isFile() ? ZBFileRef::fileRefWithPath(path) : nullptr;
}

void setJFMMapWriteFileLookup(ZJFMMapWriteFileLookup lookup)
{
    writeLookupSlot() = std::move(lookup);
}

// Without a write look-up there is no file, and writeMaps then reports false.
ZBFileRefPtr jfmMapPrefFileForWriting(int kind)
{
    if (kind < 0 || kind > 1 || !writeLookupSlot())
        return nullptr;
    return writeLookupSlot()(kind);
}

void setFontMapDocumentsRefresher(std::function<void(uint32_t)> refresher)
{
    refresherSlot() = std::move(refresher);
}

void setFontMapPanelFactory(ZBFontMapPanelFactory factory)
{
    panelFactorySlot() = std::move(factory);
}

ZFontMapDlogOwner::~ZFontMapDlogOwner()
{
    if (ZBFontMapPanelHandle* panel = mPanel) {
        // Cleared first, so that a call back from the panel finds no panel here. The derived class
        // and its rows are already destroyed at this point, so ownerWillGo must not ask for them.
        mPanel = nullptr;
        panel->ownerWillGo();
    }
}

bool ZFontMapDlogOwner::writeMaps()
{
    const PlistArray rows = makeMapPlist();
    const ZBFileRefPtr file = jfmMapPrefFileForWriting(mKind);
    const bool written = file && writePlistIfChanged(PlistValue(rows), file);
    // Comes after the write, so that maps read again from here on see the new file, and before the
    // refresher, so that documents are not refreshed ahead of the reset. Both steps run even when
    // nothing was written; the return value tells only about the write.
    resetKanjiMapsOfKind(mKind);
    if (refresherSlot())
        refresherSlot()(1);
    return written;
}

// Later rows replace earlier ones of the same name, so place 2 overrides place 1 row by row and
// the other rows of place 1 stay. The text file of place 2 counts only when its plist cannot be
// read.
void ZFontMapDlogOwner::readMaps()
{
    if (std::optional<PlistArray> rows = readArrayFile(jfmMapPrefFile(1, mKind, true)))
        readMapPlist(*rows);
    if (std::optional<PlistArray> rows = readArrayFile(jfmMapPrefFile(2, mKind, true))) {
        readMapPlist(*rows);
        return;
    }
    const ZBFileRefPtr text = jfmMapPrefFile(2, mKind, false);
    if (text && text->fileExists())
        if (std::optional<QByteArray> bytes = text->readData())
            parseMapText(*bytes);
}

// ---- pTeX map

size_t ZUnixTeXJFMMap::rowForName(const QString& name)
{
    // The comparison is case-sensitive. A new name gets its spec in the same step, which keeps
    // both lists equally long; the result is an index because push_back may move the elements.
    const qsizetype at = mNames.indexOf(name);
    if (at >= 0)
        return size_t(at);
    mNames.append(name);
    mMaps.push_back(ZBFontSpec::zeroFontSpec());
    return mMaps.size() - 1;
}

void ZUnixTeXJFMMap::readMaps()
{
    // Rows 0 and 1 are fixed: addJFMNames takes row 1 for the gothic font. The resize keeps specs
    // of an earlier read in these two rows until a file row replaces them, and only empty places
    // get a zero spec.
    mNames = {QStringLiteral("min"), QStringLiteral("goth")};
    mMaps.resize(2);
    for (ZBFontSpecPtr& s : mMaps)
        if (!s)
            s = ZBFontSpec::zeroFontSpec();
    ZFontMapDlogOwner::readMaps();
    // Drops the names that carry a face suffix. Going down from the end means that an erase shifts
    // only rows already checked, and stopping at 2 protects "min" and "goth".
    for (qsizetype i = mNames.size() - 1; i >= 2; --i) {
        QString base;
        uint8_t face = 0;
        if (parseFaceSuffix(mNames[i], &base, &face)) {
            mNames.removeAt(i);
            mMaps.erase(mMaps.begin() + i);
        }
    }
}

void ZUnixTeXJFMMap::readMapPlist(const PlistArray& rows)
{
    for (const PlistValue& v : rows) {
        const PlistDict* d = v.dict();
        const QString* tfm = d ? d->string_ForKey(QStringLiteral("tfm")) : nullptr;
        if (!tfm)
            continue;
        // The row is made before any font is looked up, so a name whose font is not installed
        // still gets a row, one without a font, and hides the font that an earlier file gave.
        const size_t row = rowForName(*tfm);
        // The first comment for a name wins, unlike its font, where the last row wins.
        if (const QString* comment = d->string_ForKey(QStringLiteral("comment")); comment && !mComments.count(*tfm))
            mComments[*tfm] = *comment;
        uint8_t face = 0;
        if (const QString* letters = d->string_ForKey(QStringLiteral("face")))
            if (!qdFaceFromLetters(letters->toLatin1(), &face))
                face = 0;
        // The PostScript name is tried before the display name, and the marker counts only when
        // neither finds a font.
        ZBFont* font = nullptr;
        if (const QString* ps = d->string_ForKey(QStringLiteral("ps")))
            font = ZBFont::findFontFromName(*ps);
        if (!font)
            if (const QString* qd = d->string_ForKey(QStringLiteral("qd")))
                font = ZBFont::findFontFromName(*qd);
        if (font) {
            mMaps[row] = ZBFontSpec::fontSpecWithFont_face(font, face);
            continue;
        }
        const QString* marker = d->string_ForKey(QStringLiteral("map"));
        if (marker && (*marker == QLatin1String("min") || *marker == QLatin1String("goth")))
            mMaps[row] = ZBFontSpec::markerSpec(*marker, face);
        else
            mMaps[row] = ZBFontSpec::fontSpecWithFont_face(nullptr, face);
    }
}

// Lines of tab-separated fields: name, font, face letters; "%" or "#" lines comment the next
// entry. The font is "<min>", "<goth>", a name, or qd = "display name", ps = "PostScript name".
void ZUnixTeXJFMMap::parseMapText(const QByteArray& bytes)
{
    const QString text = decodeText(bytes);
    QString pending;
    bool havePending = false;
    QString normalized = text;
    // A CR LF pair becomes two line ends. The empty line between them is skipped below without
    // touching a pending comment.
    normalized.replace(u'\r', u'\n');
    for (const QString& line : normalized.split(u'\n')) {
        if (line.startsWith(u'%') || line.startsWith(u'#')) {
            // Of several comment lines in a row only the last is kept, and an empty one clears
            // what came before.
            pending = line.mid(1).trimmed();
            havePending = !pending.isEmpty();
            continue;
        }
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(u'\t');
        // QStringList::value gives an empty string for a field that is not there, so short lines
        // need no check of their own. A line that starts with a tab has no name and uses up the
        // pending comment.
        QString name = fields.value(0).toLower();
        if (name.isEmpty()) {
            havePending = false;
            continue;
        }
        if (name == QLatin1String("default"))
            name = QStringLiteral("min");
        const size_t row = rowForName(name);
        if (havePending && !mComments.count(name))
            mComments[name] = pending;
        havePending = false;
        uint8_t face = 0;
        if (!qdFaceFromLetters(fields.value(2).toLatin1(), &face))
            face = 0;
        const QString fontField = fields.value(1);
        if (fontField == QLatin1String("<min>") || fontField == QLatin1String("<goth>")) {
            // Cuts off the angle brackets: "<goth>" has 6 characters, and the 4 from index 1 are
            // "goth".
            mMaps[row] = ZBFontSpec::markerSpec(fontField.mid(1, fontField.size() - 2), face);
            continue;
        }
        // The whole field is tried as a font name first; only when that fails is it taken apart as
        // qd and ps items.
        ZBFont* font = ZBFont::findFontFromName(fontField);
        if (!font) {
            // The position runs on from one item to the next. For qd = "A", ps = "B" the first
            // call leaves 9, the space after the comma, and ps is read from there. When the field
            // starts with ps, the first call leaves 0 and the second reads from the start.
            qsizetype at = 0;
            const QString qd = quotedItem(fontField, QStringLiteral("qd"), &at);
            const QString ps = quotedItem(fontField, QStringLiteral("ps"), &at);
            font = ZBFont::findFontFromName(qd);
            if (!font) {
                qsizetype from = 0;
                const QString psOnly = ps.isEmpty() ? quotedItem(fontField, QStringLiteral("ps"), &from) : ps;
                font = ZBFont::findFontFromName(psOnly);
            }
        }
        mMaps[row] = ZBFontSpec::fontSpecWithFont_face(font, face);
    }
}

// Specs are matched by index alone, so the caller must hand them back in the order of mNames that
// the panel was set up with.
void ZUnixTeXJFMMap::setMaps(const std::vector<ZBFontSpecPtr>& specs)
{
    // The rows stay those of the names; a shorter list leaves the rest without font.
    for (size_t i = 0; i < mMaps.size(); ++i)
        mMaps[i] = i < specs.size() && specs[i] ? specs[i] : ZBFontSpec::zeroFontSpec();
    writeMaps();
}

PlistArray ZUnixTeXJFMMap::makeMapPlist() const
{
    PlistArray out;
    for (qsizetype i = 0; i < mNames.size() && size_t(i) < mMaps.size(); ++i) {
        const ZBFontSpecPtr& spec = mMaps[size_t(i)];
        if (!spec)
            continue;
        PlistDict d;
        // A marker is stored in place of font names, so the row goes on following "min" or "goth"
        // rather than one fixed font.
        if (!spec->marker().isEmpty()) {
            d.set(QStringLiteral("map"), PlistValue(spec->marker()));
        } else {
            ZBFont* font = spec->font();
            const QString qd = font ? font->displayName() : QString();
            const QString ps = font ? font->postscriptName() : QString();
            // A row with neither marker nor font name is left out of the file. On the next read
            // the name then has what place 1 gives it, if anything.
            if (qd.isEmpty() && ps.isEmpty())
                continue;
            if (!qd.isEmpty())
                d.set(QStringLiteral("qd"), PlistValue(qd));
            if (!ps.isEmpty())
                d.set(QStringLiteral("ps"), PlistValue(ps));
        }
        putFace(d, QStringLiteral("face"), spec->face());
        d.set(QStringLiteral("tfm"), PlistValue(mNames[i]));
        if (auto c = mComments.find(mNames[i]); c != mComments.end() && !c->second.isEmpty())
            d.set(QStringLiteral("comment"), PlistValue(c->second));
        out.append(PlistValue(std::move(d)));
    }
    return out;
}

void ZUnixTeXJFMMap::addJFMNames()
{
    ZUnixTFMFinder* finder = unixTFMFinder();
    if (!finder)
        return;
    addJFMNames(finder->jfmNames(), [finder](const QString& name) { return finder->jfmFontSpec(name); });
}

// Adds a row for each JFM name that the map does not cover yet. A new row gets no font of its own
// but a marker: "goth" when the name's present font is the very font of row 1, otherwise "min". If
// row 1 has no font, all new rows become "min".
void ZUnixTeXJFMMap::addJFMNames(const QStringList& jfmNames,
                                 const std::function<ZBFontSpecPtr(const QString&)>& presentSpec)
{
    ZBFont* gothFont = mMaps.size() > 1 && mMaps[1] ? mMaps[1]->font() : nullptr;
    for (const QString& jfm : jfmNames) {
        QString name = jfm.toLower();
        if (name.isEmpty() || mNames.contains(name) || hasFaceSuffix(name))
            continue;
        const QString base = jfmMapBaseName(name);
        // Names with a common base share one row. The first adds the base, and the others then
        // find it in mNames and are skipped.
        if (!base.isEmpty()) {
            if (mNames.contains(base))
                continue;
            name = base;
        }
        const ZBFontSpecPtr present = presentSpec ? presentSpec(name) : nullptr;
        const bool gothic = gothFont && present && present->font() == gothFont;
        mNames.append(name);
        mMaps.push_back(ZBFontSpec::markerSpec(gothic ? QStringLiteral("goth") : QStringLiteral("min")));
    }
}

void ZUnixTeXJFMMap::openPanel()
{
    if (mPanel) {
        mPanel->bringToFront();
        return;
    }
    if (!panelFactorySlot())
        return;
    ZBFontMapPanelHandle* panel = panelFactorySlot()(this, false);
    if (!panel)
        return;
    // Set before the rows are filled: jfmMap reads the files again only while mPanel is null, so a
    // call to it while names are being added cannot reset the lists under the loop.
    mPanel = panel;
    readMaps();
    // Must follow readMaps, which cuts the names back to the fixed two and those of the files.
    addJFMNames();
    panel->setupForUnixTeXJFMMaps_tfmNames_comments(mMaps, mNames, mComments);
    panel->bringToFront();
}

std::map<QString, ZBFontSpecPtr> ZUnixTeXJFMMap::jfmMap()
{
    // With the panel open the rows are left alone, because reading again would drop the added
    // names and upset the order on which setMaps relies. The caller then gets the rows in memory.
    if (!mPanel)
        readMaps();
    std::map<QString, ZBFontSpecPtr> out;
    // Keys are folded to lower case here, as plist names are kept as written. When two rows differ
    // only in case, the later one wins.
    for (qsizetype i = 0; i < mNames.size(); ++i)
        out[mNames[i].toLower()] = mMaps[size_t(i)];
    return out;
}

// ---- Textures kanji map

void ZTexturesKanjiMap::setRow(const QString& source, const ZBFontSpecPtr& plain, const ZBFontSpecPtr& bold)
{
    // The three lists grow together, so one index serves them all. A known source keeps its place
    // and only its two specs change.
    const qsizetype at = mSources.indexOf(source);
    if (at >= 0) {
        mMaps[size_t(at)] = plain;
        mBoldMaps[size_t(at)] = bold;
        return;
    }
    mSources.append(source);
    mMaps.push_back(plain);
    mBoldMaps.push_back(bold);
}

void ZTexturesKanjiMap::readMaps()
{
    // No rows are fixed in this map, so each read starts from nothing and the files alone decide
    // the rows and their order.
    mSources.clear();
    mMaps.clear();
    mBoldMaps.clear();
    ZFontMapDlogOwner::readMaps();
}

void ZTexturesKanjiMap::readMapPlist(const PlistArray& rows)
{
    for (const PlistValue& v : rows) {
        const PlistDict* d = v.dict();
        const QString* source = d ? d->string_ForKey(QStringLiteral("source")) : nullptr;
        const QString* normal = d ? d->string_ForKey(QStringLiteral("normal map")) : nullptr;
        const QString* bold = d ? d->string_ForKey(QStringLiteral("bold map")) : nullptr;
        if (!source || !normal || !bold)
            continue;
        ZBFont* normalFont = ZBFont::findFontFromName(*normal);
        ZBFont* boldFont = ZBFont::findFontFromName(*bold);
        // Both fonts must be found. Otherwise the row is passed over, and one that an earlier file
        // gave for the same source stays in force; the pTeX map instead replaces its row with one
        // that has no font.
        if (!normalFont || !boldFont)
            continue;
        uint8_t normalFace = 0, boldFace = 0;
        if (const QString* f = d->string_ForKey(QStringLiteral("normal face"));
            f && !qdFaceFromLetters(f->toLatin1(), &normalFace))
            normalFace = 0;
        if (const QString* f = d->string_ForKey(QStringLiteral("bold face"));
            f && !qdFaceFromLetters(f->toLatin1(), &boldFace))
            boldFace = 0;
        setRow(*source, ZBFontSpec::fontSpecWithFont_face(normalFont, normalFace),
               ZBFontSpec::fontSpecWithFont_face(boldFont, boldFace));
    }
}

// Lines: source (code page 932), then font and face fields for plain and for bold text.
void ZTexturesKanjiMap::parseMapText(const QByteArray& text)
{
    // Works on bytes, not on decoded text, because the source field has an encoding of its own and
    // is converted by itself.
    const char* pos = text.constData();
    const char* end = pos + text.size();
    while (pos < end) {
        const char* lineEnd = pos;
        while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r')
            ++lineEnd;
        if (pos < lineEnd && *pos != '%' && *pos != '#') {
            // The three reads share pos and must stay in the order of the fields: source, plain,
            // bold.
            const QByteArray sourceBytes = nextTextField(pos, lineEnd);
            const std::optional<QString> source = stringFromData(sourceBytes, kCFStringEncodingDOSJapanese);
            ZBFontSpecPtr plain = fontSpecFromTextFields(pos, lineEnd);
            ZBFontSpecPtr bold = fontSpecFromTextFields(pos, lineEnd);
            if (source && !source->isEmpty() && plain && bold)
                setRow(*source, plain, bold);
        }
        // Starts from lineEnd, not from pos, so fields left unread do not spill into the next
        // line. The empty line inside a CR LF pair fails the test above and is skipped.
        pos = lineEnd < end ? lineEnd + 1 : end;
    }
}

void ZTexturesKanjiMap::setMaps(const std::vector<ZBFontSpecPtr>& specs)
{
    // The list alternates plain and bold: row 1 takes specs[2] and specs[3]. A null or missing
    // spec leaves the present one, where the pTeX map would clear it.
    for (size_t i = 0; i < mMaps.size(); ++i) {
        if (2 * i < specs.size() && specs[2 * i])
            mMaps[i] = specs[2 * i];
        if (2 * i + 1 < specs.size() && specs[2 * i + 1])
            mBoldMaps[i] = specs[2 * i + 1];
    }
    writeMaps();
}

PlistArray ZTexturesKanjiMap::makeMapPlist() const
{
    PlistArray out;
    for (qsizetype i = 0; i < mSources.size() && size_t(i) < mMaps.size(); ++i) {
        const ZBFontSpecPtr& plain = mMaps[size_t(i)];
        const ZBFontSpecPtr& bold = mBoldMaps[size_t(i)];
        const QString plainName = plain && plain->font() ? plain->font()->displayName() : QString();
        const QString boldName = bold && bold->font() ? bold->font()->displayName() : QString();
        // readMapPlist accepts only rows with both fonts, so a row lacking either name is not
        // written.
        if (plainName.isEmpty() || boldName.isEmpty())
            continue;
        PlistDict d;
        d.set(QStringLiteral("source"), PlistValue(mSources[i]));
        d.set(QStringLiteral("normal map"), PlistValue(plainName));
        d.set(QStringLiteral("bold map"), PlistValue(boldName));
        putFace(d, QStringLiteral("normal face"), plain->face());
        putFace(d, QStringLiteral("bold face"), bold->face());
        out.append(PlistValue(std::move(d)));
    }
    return out;
}

void ZTexturesKanjiMap::openPanel()
{
    if (mPanel) {
        mPanel->bringToFront();
        return;
    }
    if (!panelFactorySlot())
        return;
    ZBFontMapPanelHandle* panel = panelFactorySlot()(this, true);
    if (!panel)
        return;
    // As for the pTeX map, a panel that is already open is only brought to the front, so the files
    // are not read over rows being edited.
    mPanel = panel;
    readMaps();
    panel->setupForTexturesSourceNames_plainMaps_boldMaps(mSources, mMaps, mBoldMaps);
    panel->bringToFront();
}

// Gives none for an empty or unlisted source. Bit 0 of the face picks the bold map and is then
// dropped, since the bold entry brings its own font and face; the other bits are added to the
// entry's. With face 3 and a bold entry of face 0 the result is 0 | 2 = 2; with an entry of face 1
// it is 3.
ZBFontSpecPtr ZTexturesKanjiMap::kanjiFontSpec(const QString& source, const ZBFontSpecPtr& spec) const
{
    if (source.isEmpty())
        return nullptr;
    const qsizetype at = mSources.indexOf(source);
    if (at < 0)
        return nullptr;
    const uint8_t face = spec ? spec->face() : 0;
    // The entry is used without a null check, so setRow and setMaps must not store a null spec.
    const ZBFontSpecPtr& entry = (face & 1) ? mBoldMaps[size_t(at)] : mMaps[size_t(at)];
    const uint8_t combined = uint8_t(entry->face() | (face & ~1));
    if (!spec)
        return ZBFontSpec::fontSpecWithFont_face(entry->font(), combined);
    return spec->replacingFont_face(entry->font(), combined);
}
