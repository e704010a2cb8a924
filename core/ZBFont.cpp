/*
 * Resolves font names to installed faces and translates between a font's real traits, QuickDraw
 * face bits and text attributes. A lookup runs from cheap to costly: names already in the
 * registry's map, a direct query to the font source, then a two-step full search, and a name that
 * still fails is stored against the shared invalid font. The registry owns one ZBFont per
 * PostScript name and a second map of borrowed pointers holds aliases, so pointers can be compared
 * for identity. Fonts compute encoding and face lazily behind flag bits and ask their owner for
 * family members. The zfont functions use those faces first and imitate what is left with stroke,
 * slant and expansion.
 */
#include "ZBFont.h"
#include "ZFontconfigPattern.h"

#include "PlistValue.h"
#include "StringUtils.h"
#include "ZAttrString.h"
#include "ZError.h"

#include <fontconfig/fontconfig.h>

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

constexpr double kDefaultFontSize = 12.0;

struct ScriptPrefix {
    const char* prefix;
    uint32_t encoding;
};
const ScriptPrefix kScriptPrefixes[] = {
    {"Thonburi", 21}, {"STFangsong", 25},      {"STSong", 25},    {"STKaiti", 25},
    {"Symbol", 33},   {"ZapfDingbatsITC", 34}, {".Keyboard", 41},
};

// Order matters: a longer word must come before any word it contains, so "UltraLight" goes before
// "Light" and "Regular" before "Regu". Otherwise the short word would be cut out first and leave a
// fragment behind.
const char* const kStyleWords[] = {
    "Thin", "Plain",      "Roman", "Regular", "Regu",     "UltraLight", "Light",    "Book",      "Medium",
    "Medi", "ExtraBlack", "Black", "Wide",    "SemiBold", "ExtraBold",  "Bold",     "Demi",      "Italic",
    "Ital", "Ita",        "It",    "Oblique", "Obli",     "Slant",      "Inclined", "Condensed",
};

// Sorts fontconfig's numeric scales into yes-or-no traits. Weight 180 stays non-bold because the
// limit is 200, any slant other than roman counts as italic, and a width of exactly 100 gives
// neither condensed nor expanded.
uint32_t traitsOfInfo(const ZBFontInfo& info)
{
    uint32_t t = 0;
    if (info.weight >= FC_WEIGHT_BOLD)
        t |= kTraitBold;
    if (info.slant != FC_SLANT_ROMAN)
        t |= kTraitItalic;
    if (info.width < FC_WIDTH_NORMAL)
        t |= kTraitCondensed;
    else if (info.width > FC_WIDTH_NORMAL)
        t |= kTraitExpanded;
    return t;
}

// ---- fontconfig

using zfc::patternInt;
using zfc::patternStrings;

ZBFontInfo infoFromPattern(FcPattern* p)
{
    ZBFontInfo info;
    const QStringList ps = patternStrings(p, FC_POSTSCRIPT_NAME);
    info.psName = ps.isEmpty() ? QString() : ps.first();
    info.fullNames = patternStrings(p, FC_FULLNAME);
    info.familyNames = patternStrings(p, FC_FAMILY);
    const QStringList styles = patternStrings(p, FC_STYLE);
    info.style = styles.isEmpty() ? QString() : styles.first();
    const QStringList files = patternStrings(p, FC_FILE);
    info.file.path = files.isEmpty() ? QString() : files.first();
    info.file.index = patternInt(p, FC_INDEX, 0);
    info.weight = patternInt(p, FC_WEIGHT, FC_WEIGHT_REGULAR);
    info.slant = patternInt(p, FC_SLANT, FC_SLANT_ROMAN);
    info.width = patternInt(p, FC_WIDTH, FC_WIDTH_NORMAL);
    FcLangSet* langs = nullptr;
    // A pattern without a language set leaves the list empty, which find_QDEncoding later takes as
    // Roman. The exact comparison with FcLangEqual keeps zh-tw and zh-cn apart, since a match on
    // language alone would report both.
    if (FcPatternGetLangSet(p, FC_LANG, 0, &langs) == FcResultMatch) {
        for (const char* l : {"ja", "zh-tw", "ko", "zh-cn"})
            if (FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>(l)) == FcLangEqual)
                info.langs.append(QString::fromLatin1(l));
    }
    // Gives a face without a full name one made of family and style, for example "Foo" and "Bold"
    // become "Foo Bold", so that it can be displayed and found by that name.
    if (info.fullNames.isEmpty() && !info.familyNames.isEmpty())
        info.fullNames.append(info.familyNames.first() + u' ' + info.style);
    return info;
}

// fontconfig's configuration and caches, loaded on a thread of their own by
// loadFontRegistryInBackground; the registry's first use waits for it.
std::mutex gLoadingLock;
std::thread gLoading;

// Joins under the lock, so a second caller blocks until loading is over. After the join the thread
// is no longer joinable and later calls return at once, which lets both the first use and the exit
// handler call this.
void waitForFontRegistryLoading()
{
    std::lock_guard<std::mutex> guard(gLoadingLock);
    if (gLoading.joinable())
        gLoading.join();
}

class FontconfigSource final : public ZBFontSource {
public:
    FontconfigSource()
    {
        // The wait comes before FcInit, so that this thread does not initialise fontconfig while
        // the loader thread is still doing it. FcInit then covers the case where no loader was
        // started.
        waitForFontRegistryLoading();
        FcInit();
    }

    std::vector<ZBFontInfo> allFaces() override { return list(nullptr, nullptr); }

    std::vector<ZBFontInfo> facesNamed(const QString& name) override
    {
        const QByteArray utf8 = name.toUtf8();
        std::vector<ZBFontInfo> out;
        // Stops at the first kind of name that gives a face, so a PostScript name outranks an
        // equal full name, and both outrank a family name.
        for (const char* object : {FC_POSTSCRIPT_NAME, FC_FULLNAME, FC_FAMILY}) {
            out = list(object, utf8.constData());
            if (!out.empty())
                break;
        }
        return out;
    }

    std::vector<ZBFontInfo> familyFaces(const QString& family) override
    {
        return list(FC_FAMILY, family.toUtf8().constData());
    }

private:
    // Lists the faces matching one property, or the whole set when object is null, in which case
    // value is not read. The pattern, object set and font set are all freed here; the results are
    // copied out before that.
    static std::vector<ZBFontInfo> list(const char* object, const char* value)
    {
        FcPattern* pattern = FcPatternCreate();
        if (object)
            FcPatternAddString(pattern, object, reinterpret_cast<const FcChar8*>(value));
        FcObjectSet* os = FcObjectSetBuild(FC_POSTSCRIPT_NAME, FC_FULLNAME, FC_FAMILY, FC_STYLE, FC_FILE, FC_INDEX,
                                           FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_LANG, nullptr);
        FcFontSet* set = FcFontList(nullptr, pattern, os);
        std::vector<ZBFontInfo> out;
        if (set) {
            for (int i = 0; i < set->nfont; ++i) {
                ZBFontInfo info = infoFromPattern(set->fonts[i]);
                // Fonts a program added to its Qt font database from memory (the previewer's
                // PDF copies of the TeX tree's fonts) have no file: they are not the system's.
                if (!info.psName.isEmpty() && !info.file.path.startsWith(u':'))
                    out.push_back(std::move(info));
            }
            FcFontSetDestroy(set);
        }
        FcObjectSetDestroy(os);
        FcPatternDestroy(pattern);
        // The same face may be installed under two files (Debian's links): keep the first.
        std::sort(out.begin(), out.end(),
                  [](const ZBFontInfo& a, const ZBFontInfo& b) { return a.file.path < b.file.path; });
        return out;
    }
};

// How far a face is from the plain member of its family.
int plainDistance(const ZBFontInfo& info)
{
    return std::abs(info.weight - FC_WEIGHT_REGULAR) + std::abs(info.slant) * 4 +
           std::abs(info.width - FC_WIDTH_NORMAL) * 2;
}

}  // namespace

// ---- face conversions

uint8_t qdFaceFromFontTraits(uint32_t traits)
{
    uint8_t face = 0;
    if (traits & kTraitBold)
        face |= kQDBold;
    if (traits & kTraitItalic)
        face |= kQDItalic;
    if (traits & kTraitCondensed)
        face |= kQDCondense;
    if (traits & kTraitExpanded)
        face |= kQDExtend;
    return face;
}

uint32_t fontTraitsFromQDFace(uint8_t face)
{
    uint32_t t = 0;
    if (face & kQDBold)
        t |= kTraitBold;
    if (face & kQDItalic)
        t |= kTraitItalic;
    if (face & kQDCondense)
        t |= kTraitCondensed;
    if (face & kQDExtend)
        t |= kTraitExpanded;
    return t;
}

QString normalizedPostScriptName(const QString& psName)
{
    QString name = psName;
    // Each word is removed at most once. "HelveticaNeue-BoldItalic" loses "Bold", then "Italic",
    // and the dash goes last, leaving "HelveticaNeue".
    for (const char* w : kStyleWords) {
        const QString word = QString::fromLatin1(w);
        qsizetype from = 0;
        for (;;) {
            const qsizetype at = name.indexOf(word, from);
            if (at < 0)
                break;
            const qsizetype after = at + word.size();
            // A word counts only at the end or before a capital, so that it is not cut out of a
            // longer one. In "Bookman-Book" the first "Book" is followed by "m" and skipped; the
            // second is at the end and removed.
            if (after == name.size() || (name[after] >= u'A' && name[after] <= u'Z')) {
                name.remove(at, word.size());
                break;
            }
            from = at + 1;
        }
    }
    const qsizetype n = name.size();
    // A weight such as "-W3" goes with its own dash. The step below may then still take an earlier
    // dash from the name.
    if (n >= 3 && name[n - 3] == u'-' && name[n - 2] == u'W' && name[n - 1] >= u'1' && name[n - 1] <= u'9')
        name.chop(3);
    const qsizetype dash = name.lastIndexOf(u'-');
    if (dash >= 0)
        name.remove(dash, 1);
    return name;
}

// ---- ZBFont

ZBFont* ZBFont::invalidZBFont()
{
    static ZBFont invalid(ZBFontInfo{}, nullptr);
    // All flag bits are set so that the lazy getters treat their values as computed and return the
    // defaults: encoding 0xFFFF and face 0.
    invalid.mFlags = 0xFFFF;
    return &invalid;
}

ZBFont::ZBFont(ZBFontInfo info, ZBFontCollection* owner) : mInfo(std::move(info)), mOwner(owner) {}

QString ZBFont::displayName() const
{
    if (!isValid() || mInfo.fullNames.isEmpty())
        return {};
    // The corrected name may be empty when the encoding can't be worked out, and the caller then
    // gets an empty name. One leading "#" or "." is dropped, not a run of them.
    QString name = correctNameEnc(mInfo.fullNames.first());
    if (name.startsWith(u'#') || name.startsWith(u'.'))
        name.remove(0, 1);
    return name;
}

std::optional<ZBFontFile> ZBFont::cgFont() const
{
    // The disk is asked on each call, so a font whose file was removed after registration stops
    // yielding a program.
    if (!isValid() || mInfo.file.path.isEmpty() || !QFileInfo::exists(mInfo.file.path))
        return std::nullopt;
    return mInfo.file;
}

std::optional<ZBSizedFont> ZBFont::nsFont() const
{
    return nsFontWithSize(kDefaultFontSize);
}

std::optional<ZBSizedFont> ZBFont::nsFontWithSize(double size) const
{
    // Keeps just the last size asked for. A hit returns without looking at the disk again, while a
    // size of 0 or less misses the cache and is built at the default 12.
    if (mCachedNSFont && std::abs(mCachedNSFont->size - size) < 0.0001)
        return mCachedNSFont;
    const std::optional<ZBFontFile> file = cgFont();
    if (!file)
        return std::nullopt;
    mCachedNSFont = ZBSizedFont{*file, size > 0 ? size : kDefaultFontSize};
    return mCachedNSFont;
}

uint32_t ZBFont::find_QDEncoding() const
{
    // The name prefixes are tested before the file and the languages, so a font on this list gets
    // its code even when its file is gone.
    for (const ScriptPrefix& s : kScriptPrefixes)
        if (mInfo.psName.startsWith(QLatin1String(s.prefix)))
            return s.encoding;
    if (!cgFont())
        return 0xFFFF;
    // The first script a font covers decides, Japanese first.
    if (mInfo.langs.contains(QStringLiteral("ja")))
        return kCFStringEncodingDOSJapanese;
    if (mInfo.langs.contains(QStringLiteral("zh-tw")))
        return kCFStringEncodingMacChineseTrad;
    if (mInfo.langs.contains(QStringLiteral("ko")))
        return kCFStringEncodingMacKorean;
    if (mInfo.langs.contains(QStringLiteral("zh-cn")))
        return kCFStringEncodingMacChineseSimp;
    return kCFStringEncodingMacRoman;
}

uint32_t ZBFont::base_CFEnc() const
{
    if (!(mFlags & 16)) {
        // The flag is set even when the answer is 0xFFFF, so an unknown encoding is not looked up
        // again.
        const uint32_t enc = find_QDEncoding();
        // Variant and format bits stripped; 0xFFFF stays unknown.
        mCFEncBase = enc == 0xFFFF ? 0xFFFF : (enc & 0xFFFF);
        mFlags |= 16;
    }
    return mCFEncBase;
}

int ZBFont::xscriptCode() const
{
    const uint32_t base = base_CFEnc();
    // The Japanese encoding is a DOS code far above 41, so it needs its own mapping to script 1
    // before the range test; 0xFFFF fails that test and becomes -1.
    if (base == kCFStringEncodingDOSJapanese)
        return 1;
    return base < 42 ? int(base) : -1;
}

// Repairs names whose legacy bytes were read as Latin text: the characters are turned back into
// bytes and decoded with the font's own script. Names with no character from 0x80 to 0xFF,
// including ones already in proper Japanese, come back unchanged. An unknown script or a failed
// decoding gives an empty string, which registerAnyName_forFont takes as no name.
QString ZBFont::correctNameEnc(const QString& name) const
{
    bool latin = false;
    for (QChar c : name)
        if (c.unicode() >= 0x80 && c.unicode() <= 0xFF)
            latin = true;
    if (isASCIIOnly(name) || !latin)
        return name;
    const int script = xscriptCode();
    if (script < 0)
        return {};
    std::optional<QByteArray> bytes = dataFromString(name, kCFStringEncodingMacRoman);
    if (!bytes || bytes->isEmpty())
        bytes = dataFromString(name, kCFStringEncodingISOLatin1);
    // Script 1 is turned back into the DOS Japanese encoding that xscriptCode folded into it;
    // other scripts are used as encoding numbers directly.
    const CFStringEncoding enc = script == 1 ? kCFStringEncodingDOSJapanese : CFStringEncoding(script);
    std::optional<QString> fixed = bytes ? stringFromData(*bytes, enc) : std::nullopt;
    if (!fixed) {
        std::fprintf(stderr, "Failed correctNameEnc: \"%s\", nsenc = 0x%x)\n", name.toUtf8().constData(),
                     unsigned(script));
        return {};
    }
    return *fixed;
}

uint8_t ZBFont::qdFace() const
{
    if (!(mFlags & 32)) {
        mQDFace = qdFaceFromFontTraits(traitsOfInfo(mInfo));
        mFlags |= 32;
    }
    return mQDFace;
}

ZBFont* ZBFont::fontWithQDFace(uint8_t face)
{
    // Underline, outline and shadow are masked off because no family member can supply them.
    // Condense with extend cancels out, so a face of bold, condense and extend asks for plain
    // bold.
    uint8_t wanted = face & (kQDBold | kQDItalic | kQDCondense | kQDExtend);
    if ((wanted & kQDCondense) && (wanted & kQDExtend))
        wanted &= kQDBold | kQDItalic;
    if (!isValid() || wanted == qdFace())
        return this;
    // The answer is remembered per face, also when it is this font itself, so a family without the
    // wanted member is not searched again.
    if (auto it = mFacedFonts.find(wanted); it != mFacedFonts.end())
        return it->second;
    ZBFont* result = this;
    if (mOwner) {
        // The member with exactly the wanted traits; among several, the one nearest in weight
        // to what the face asks.
        const int wantWeight = (wanted & kQDBold) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
        int best = 1 << 30;
        for (ZBFont* member : mOwner->familyMembers(this)) {
            if (member->qdFace() != wanted)
                continue;
            // Separates members that share the same traits. For a plain face, weights 50, 80 and
            // 100 all qualify and lie 30, 0 and 20 from 80, so the regular wins. The width term
            // favours members as wide as this font, and a tie keeps the earlier one.
            const int d = std::abs(member->mInfo.weight - wantWeight) + std::abs(member->mInfo.width - mInfo.width);
            if (d < best) {
                best = d;
                result = member;
            }
        }
    }
    mFacedFonts[wanted] = result;
    return result;
}

ZBFont* ZBFont::findFontFromName(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    return ZBFontCollection::sharedFontCollection()->findFontFromAnyName(name);
}

std::vector<ZBFont*> ZBFont::allFonts()
{
    return ZBFontCollection::sharedFontCollection()->allFonts();
}

// ---- ZBFontCollection

void loadFontRegistryInBackground()
{
    // The same lock guards starting and joining, so two callers can't both assign the thread.
    // Assigning over a joinable std::thread would end the program.
    std::lock_guard<std::mutex> guard(gLoadingLock);
    if (gLoading.joinable())
        return;
    try {
        gLoading = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread to be had: the first use loads it.
    }
    // The program may end before anything asks for a font.
    static const bool joinsAtExit = [] {
        std::atexit(waitForFontRegistryLoading);
        return true;
    }();
    (void)joinsAtExit;
}

std::unique_ptr<ZBFontSource> makeFontconfigSource()
{
    return std::make_unique<FontconfigSource>();
}

ZBFontCollection::ZBFontCollection(std::unique_ptr<ZBFontSource> source) : mSource(std::move(source)) {}

ZBFontCollection::~ZBFontCollection() = default;

ZBFontCollection* ZBFontCollection::sharedFontCollection()
{
    static ZBFontCollection shared(makeFontconfigSource());
    return &shared;
}

// Keeps one font object per PostScript name: a second description of a known name is ignored and
// the existing font returned. Because the map holds unique_ptrs, the plain pointers given out stay
// valid as it grows.
ZBFont* ZBFontCollection::registerPSName_created(const ZBFontInfo& info, bool* created)
{
    auto it = mPSName2Font.find(info.psName);
    if (created)
        *created = it == mPSName2Font.end();
    if (it != mPSName2Font.end())
        return it->second.get();
    auto font = std::make_unique<ZBFont>(info, this);
    ZBFont* f = font.get();
    mPSName2Font.emplace(info.psName, std::move(font));
    // Written directly, without the check for taken names, so a PostScript name displaces an alias
    // or a missing-name marker stored under the same text.
    mAnyName2Font[info.psName] = f;
    return f;
}

void ZBFontCollection::registerAnyName_forFont(const QString& name, ZBFont* font)
{
    if (name.isEmpty() || !font)
        return;
    QString n = name.startsWith(u'%') ? name.mid(1) : name;
    if (n == font->postscriptName())
        return;
    // The corrected name may be empty or turn out to be the PostScript name, so both are tested
    // again after the conversion.
    n = font->correctNameEnc(n);
    if (n.isEmpty() || n == font->postscriptName())
        return;
    // A name already taken by a real font keeps it (a family name goes to its plain member).
    auto it = mAnyName2Font.find(n);
    // A marker for a missing name is not valid and may be replaced, so a name that once failed
    // starts to work when a font bearing it is registered.
    if (it != mAnyName2Font.end() && it->second->isValid())
        return;
    mAnyName2Font[n] = font;
}

ZBFont* ZBFontCollection::registerInfo(const ZBFontInfo& info)
{
    ZBFont* font = registerPSName_created(info, nullptr);
    for (const QString& full : info.fullNames)
        registerAnyName_forFont(full, font);
    return font;
}

// Tries the exact text, then lower case without a leading "%", then a scan that ignores case. The
// result may be the invalid font, meaning the name is known to be missing, so callers must test
// isValid as well as null.
ZBFont* ZBFontCollection::findFontUsingNormalizedName(const QString& name)
{
    if (auto it = mAnyName2Font.find(name); it != mAnyName2Font.end())
        return it->second;
    const QString lower = (name.startsWith(u'%') ? name.mid(1) : name).toLower();
    if (auto it = mAnyName2Font.find(lower); it != mAnyName2Font.end())
        return it->second;
    for (const auto& [known, font] : mAnyName2Font) {
        if (known.compare(lower, Qt::CaseInsensitive) == 0) {
            ZBFont* f = font;
            // Saves the next scan: asking for "ARIAL" when "Arial" is known stores "arial", and
            // any other spelling then hits the second lookup. The function returns straight after
            // inserting, so the loop does not go on over a changed map.
            mAnyName2Font[lower] = f;
            return f;
        }
    }
    return nullptr;
}

ZBFont* ZBFontCollection::findFontFromAnyName(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    // A marker left by an earlier failure ends the lookup here, without querying the source or
    // searching again.
    if (ZBFont* f = findFontUsingNormalizedName(name))
        return f->isValid() ? f : nullptr;
    // Asked by name: the plain member when a family name is given.
    std::vector<ZBFontInfo> faces = mSource->facesNamed(name);
    if (!faces.empty()) {
        // A family name can bring back the whole family. min_element picks the plainest face and,
        // among equals, the first, which for the fontconfig source is the lowest path.
        const auto plain = std::min_element(faces.begin(), faces.end(), [](const auto& a, const auto& b) {
            return plainDistance(a) < plainDistance(b);
        });
        ZBFont* font = registerInfo(*plain);
        registerAnyName_forFont(font->displayName(), font);
        // Storing the name as it was asked lets the next request stop at the map, even where the
        // source matched it more loosely.
        registerAnyName_forFont(name, font);
        return font;
    }
    // The map is tried again after each step, so the second step runs only when the first did not
    // bring the name. Once both are done the loop ends at once.
    while (advance_Search()) {
        if (ZBFont* f = findFontUsingNormalizedName(name))
            return f->isValid() ? f : nullptr;
    }
    // Reached only with both search steps finished, so the marker doesn't hide a name that a later
    // step would have added.
    mAnyName2Font[name] = ZBFont::invalidZBFont();
    return nullptr;
}

// Does one step and returns true, or returns false when none is left. The order is needed: the
// mapped names of step 1 are resolved against the faces that step 0 registers.
bool ZBFontCollection::advance_Search()
{
    switch (mSearchStep) {
    case 0:
        registerAllCTFonts();
        mSearchStep = 1;
        return true;
    case 1:
        registerOtherQDNames();
        mSearchStep = 2;
        return true;
    default: return false;
    }
}

void ZBFontCollection::registerAllCTFonts()
{
    std::vector<ZBFontInfo> faces = mSource->allFaces();
    // Full names are claimed for all faces before any family name is. A family name equal to some
    // face's full name therefore stays with that face.
    for (const ZBFontInfo& info : faces)
        registerInfo(info);
    // Family names go to the plainest member of each family.
    std::stable_sort(faces.begin(), faces.end(),
                     [](const auto& a, const auto& b) { return plainDistance(a) < plainDistance(b); });
    for (const ZBFontInfo& info : faces) {
        // The loop above registered each of these names, so the lookup finds a font; for an
        // unknown name, operator[] would insert an empty pointer.
        ZBFont* font = mPSName2Font[info.psName].get();
        for (const QString& family : info.familyNames)
            registerAnyName_forFont(family, font);
    }
}

void ZBFontCollection::registerOtherQDNames()
{
    const PlistValue map = resourceValue(QStringLiteral("KanjiFontMap"));
    const PlistArray* pairs = map.array();
    if (!pairs)
        return;
    // The array alternates name and target, and the bound i + 1 leaves out an unpaired last entry.
    for (int64_t i = 0; i + 1 < pairs->count(); i += 2) {
        const QString* name = pairs->string_AtIndex(i);
        const QString* target = pairs->string_AtIndex(i + 1);
        if (!name || !target)
            continue;
        ZBFont* known = findFontUsingNormalizedName(*name);
        // An installed font keeps its own name; the mapping fills in just the names that are
        // unknown or marked missing.
        if (known && known->isValid())
            continue;
        ZBFont* font = findFontUsingNormalizedName(*target);
        if (font && font->isValid())
            mAnyName2Font[*name] = font;
    }
}

std::vector<ZBFont*> ZBFontCollection::allFonts()
{
    // Both steps must have run, or the list would hold just the fonts looked up so far. The result
    // is ordered by PostScript name, as the map is, and leaves out the invalid font, which is not
    // owned there.
    while (advance_Search()) {
    }
    std::vector<ZBFont*> out;
    for (const auto& [name, font] : mPSName2Font)
        out.push_back(font.get());
    return out;
}

std::vector<ZBFont*> ZBFontCollection::familyMembers(const ZBFont* font)
{
    std::vector<ZBFont*> out;
    if (!font || font->info().familyNames.isEmpty())
        return out;
    const QString& family = font->info().familyNames.first();
    for (const ZBFontInfo& info : mSource->familyFaces(family)) {
        // The source may match a face on a secondary family name. One that lists "Foo Light" first
        // and "Foo" second is found for "Foo" but dropped here, so that members share the same
        // first name. Those kept are registered as a side effect.
        if (!info.familyNames.isEmpty() && info.familyNames.first() == family)
            out.push_back(registerInfo(info));
    }
    return out;
}

// ---- faces and text attributes

namespace zfont {

namespace {

// Carries a borrowed font pointer inside an attribute value. Comparing pointers is enough for
// equality because the registry keeps one object per PostScript name.
class FontAttr final : public PlistObject {
public:
    explicit FontAttr(ZBFont* f) : font(f) {}
    QString description() const override { return font ? font->description() : QStringLiteral("ZBFont; none"); }
    bool isEqual(const PlistObject& other) const override
    {
        const auto* o = dynamic_cast<const FontAttr*>(&other);
        return o && o->font == font;
    }
    ZBFont* const font;
};

double realOf(const PlistDict& attrs, const QString& key)
{
    const PlistValue* v = attrs.number_ForKey(key);
    return v ? v->real().value_or(0.0) : 0.0;
}

// A value of 0 removes the attribute.
void setOrRemove(PlistDict& attrs, const QString& key, double value)
{
    if (value == 0.0)
        attrs.remove(key);
    else
        attrs.set(key, value);
}

// Slants and expansions closer than this count as equal, so rounding does not cause a rewrite.
constexpr double kFaceEpsilon = 0.001;

}  // namespace

PlistValue fontAttrValue(ZBFont* font)
{
    return PlistValue(std::shared_ptr<const PlistObject>(std::make_shared<FontAttr>(font)));
}

ZBFont* fontOfAttributes(const PlistDict& attrs)
{
    const PlistValue* v = attrs.find(ZAttr::Font);
    const auto* f = v ? v->objectAs<FontAttr>() : nullptr;
    return f ? f->font : nullptr;
}

uint8_t qdFaceFromAttributes(const PlistDict& attrs, double* outObliqueness, double* outExpansion)
{
    uint8_t face = 0;
    // The font's face is the starting point and the attributes can only add bits to it, not clear
    // them.
    if (ZBFont* font = fontOfAttributes(attrs))
        face = font->qdFace();
    const double stroke = realOf(attrs, ZAttr::StrokeWidth);
    // The sign and size of the stroke tell the styles apart: -3 reads as bold, 3 as outline and 5
    // as both, the values that applyQDFaceToAttributes writes. From -1.5 to 0 there is no effect.
    if (stroke < -1.5)
        face |= kQDBold;
    else if (stroke > 4.0)
        face |= kQDBold | kQDOutline;
    else if (stroke > 0.0)
        face |= kQDOutline;
    const double obliqueness = realOf(attrs, ZAttr::Obliqueness);
    // The limits lie halfway to the standard values 0.25 and 0.2, so those read back as the face
    // they were written for. Smaller values set no bit but are still reported through the out
    // parameters.
    if (obliqueness > 0.125)
        face |= kQDItalic;
    const double expansion = realOf(attrs, ZAttr::Expansion);
    if (expansion > 0.1)
        face |= kQDExtend;
    else if (expansion < -0.1)
        face |= kQDCondense;
    if (realOf(attrs, ZAttr::Underline) >= 1)
        face |= kQDUnderline;
    if (attrs.contains(ZAttr::Shadow))
        face |= kQDShadow;
    if (outObliqueness)
        *outObliqueness = obliqueness;
    if (outExpansion)
        *outExpansion = expansion;
    return face;
}

// Prefers a real family member and imitates only the difference that remains. For bold with
// underline on a regular font, changeFont swaps in the bold member, the face is read again as
// bold, and just the underline is added. Without a bold member, the stroke is set to -3 as well.
void applyQDFaceToAttributes(uint8_t face, PlistDict& attrs, bool changeFont, double obliqueness, double expansion)
{
    uint8_t wanted = face;
    if ((wanted & kQDCondense) && (wanted & kQDExtend))
        wanted &= uint8_t(~(kQDCondense | kQDExtend));
    double curObliqueness = 0, curExpansion = 0;
    uint8_t current = qdFaceFromAttributes(attrs, &curObliqueness, &curExpansion);
    if (current == wanted && std::abs(obliqueness - curObliqueness) < kFaceEpsilon &&
        std::abs(expansion - curExpansion) < kFaceEpsilon)
        return;
    if (current != wanted && changeFont) {
        ZBFont* font = fontOfAttributes(attrs);
        if (font && font->qdFace() != wanted) {
            // The size stays in its own attribute.
            attrs.set(ZAttr::Font, fontAttrValue(font->fontWithQDFace(wanted)));
            // The new font may already show some of the wanted bits. Without this second reading,
            // bold would be added by stroke on top of a bold font.
            current = qdFaceFromAttributes(attrs, &curObliqueness, &curExpansion);
        }
    }
    // Holds the bits that differ in either direction; attributes for bits that already agree are
    // left as they are, so a custom shadow survives when shadow stays on.
    const uint8_t changed = uint8_t((wanted & ~current) | (current & ~wanted));
    if (changed & (kQDBold | kQDOutline)) {
        const bool bold = wanted & kQDBold, outline = wanted & kQDOutline;
        // Bold and outline share one attribute, so a change in either rewrites it from both wanted
        // bits. Adding outline to a bold font gives 5, not 3.
        setOrRemove(attrs, ZAttr::StrokeWidth, bold && outline ? 5.0 : bold ? -3.0 : outline ? 3.0 : 0.0);
    }
    // An explicit slant that differs from the present one goes in as given, even if the italic bit
    // is unchanged. Otherwise the standard 0.25 is set or removed when that bit changed.
    if (obliqueness != 0 && std::abs(obliqueness - curObliqueness) > kFaceEpsilon)
        attrs.set(ZAttr::Obliqueness, obliqueness);
    else if (changed & kQDItalic)
        setOrRemove(attrs, ZAttr::Obliqueness, (wanted & kQDItalic) ? 0.25 : 0.0);
    if (expansion != 0 && std::abs(expansion - curExpansion) > kFaceEpsilon)
        attrs.set(ZAttr::Expansion, expansion);
    else if (changed & (kQDCondense | kQDExtend))
        setOrRemove(attrs, ZAttr::Expansion, (wanted & kQDCondense) ? -0.2 : (wanted & kQDExtend) ? 0.2 : 0.0);
    if (changed & kQDUnderline) {
        if (wanted & kQDUnderline)
            attrs.set(ZAttr::Underline, 1);
        else
            attrs.remove(ZAttr::Underline);
    }
    if (changed & kQDShadow) {
        if (wanted & kQDShadow) {
            auto shadow = std::make_shared<ZShadow>();
            shadow->offsetX = 3.0;
            shadow->offsetY = -3.0;
            attrs.set(ZAttr::Shadow, PlistValue(std::shared_ptr<const PlistObject>(shadow)));
        } else {
            attrs.remove(ZAttr::Shadow);
        }
    }
}

PlistDict attributesForFontWithQDFace(ZBFont* font, double size, uint8_t face, bool changeFont, double obliqueness,
                                      double expansion)
{
    PlistDict attrs;
    // Without a font the size is not stored either, and the whole face has to come from the other
    // attributes.
    if (font) {
        attrs.set(ZAttr::Font, fontAttrValue(font));
        attrs.set(ZAttr::FontSize, size);
    }
    applyQDFaceToAttributes(face, attrs, changeFont, obliqueness, expansion);
    return attrs;
}

}  // namespace zfont
