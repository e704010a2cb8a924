/*
 * Parses the words of colour and background specials and keeps the colour that results.
 * doColorSpecial and doBackgroundSpecial loop over the text and let readColorSpec take one item at
 * a time; its result code says whether to set, push, pop or define. The current colour lives in
 * mCurrent, outside mStack, which holds just the colours to go back to. A change reaches the page
 * when apply hands mCurrent to the port, while the background goes to the owner instead. Names are
 * looked up first among the book's own definitions, then in the fixed table.
 */
#include "ZSpclColorStack.h"

#include "ZDVIPort.h"
#include "ZDVISpclBuff.h"
#include "ZPreviewUtils.h"

#include <QHash>

#include <algorithm>
#include <cctype>

namespace {

struct SNamedColour {
    // Has to be lower-case, because colorForName lower-cases a name before it looks here.
    const char* name;
    double c, m, y, k;
};

// The colour names of dvips's color.pro, lower-cased.
const SNamedColour kNamedColours[] = {
    // clang-format off
    {"greenyellow", 0.15, 0, 0.69, 0}, {"yellow", 0, 0, 1, 0}, {"goldenrod", 0, 0.10, 0.84, 0},
    {"dandelion", 0, 0.29, 0.84, 0}, {"apricot", 0, 0.32, 0.52, 0}, {"peach", 0, 0.50, 0.70, 0},
    {"melon", 0, 0.46, 0.50, 0}, {"yelloworange", 0, 0.42, 1, 0}, {"orange", 0, 0.61, 0.87, 0},
    {"burntorange", 0, 0.51, 1, 0}, {"bittersweet", 0, 0.75, 1, 0.24}, {"redorange", 0, 0.77, 0.87, 0},
    {"mahogany", 0, 0.85, 0.87, 0.35}, {"maroon", 0, 0.87, 0.68, 0.32}, {"brickred", 0, 0.89, 0.94, 0.28},
    {"red", 0, 1, 1, 0}, {"orangered", 0, 1, 0.50, 0}, {"rubinered", 0, 1, 0.13, 0},
    {"wildstrawberry", 0, 0.96, 0.39, 0}, {"salmon", 0, 0.53, 0.38, 0}, {"carnationpink", 0, 0.63, 0, 0},
    {"magenta", 0, 1, 0, 0}, {"violetred", 0, 0.81, 0, 0}, {"rhodamine", 0, 0.82, 0, 0},
    {"mulberry", 0.34, 0.90, 0, 0.02}, {"redviolet", 0.07, 0.90, 0, 0.34}, {"fuchsia", 0.47, 0.91, 0, 0.08},
    {"lavender", 0, 0.48, 0, 0}, {"thistle", 0.12, 0.59, 0, 0}, {"orchid", 0.32, 0.64, 0, 0},
    {"darkorchid", 0.40, 0.80, 0.20, 0}, {"purple", 0.45, 0.86, 0, 0}, {"plum", 0.50, 1, 0, 0},
    {"violet", 0.79, 0.88, 0, 0}, {"royalpurple", 0.75, 0.90, 0, 0}, {"blueviolet", 0.86, 0.91, 0, 0.04},
    {"periwinkle", 0.57, 0.55, 0, 0}, {"cadetblue", 0.62, 0.57, 0.23, 0}, {"cornflowerblue", 0.65, 0.13, 0, 0},
    {"midnightblue", 0.98, 0.13, 0, 0.43}, {"navyblue", 0.94, 0.54, 0, 0}, {"royalblue", 1, 0.50, 0, 0},
    {"blue", 1, 1, 0, 0}, {"cerulean", 0.94, 0.11, 0, 0}, {"cyan", 1, 0, 0, 0},
    {"processblue", 0.96, 0, 0, 0}, {"skyblue", 0.62, 0, 0.12, 0}, {"turquoise", 0.85, 0, 0.20, 0},
    {"tealblue", 0.86, 0, 0.34, 0.02}, {"aquamarine", 0.82, 0, 0.30, 0}, {"bluegreen", 0.85, 0, 0.33, 0},
    {"emerald", 1, 0, 0.50, 0}, {"junglegreen", 0.99, 0, 0.52, 0}, {"seagreen", 0.69, 0, 0.50, 0},
    {"green", 1, 0, 1, 0}, {"forestgreen", 0.91, 0, 0.88, 0.12}, {"pinegreen", 0.92, 0, 0.59, 0.25},
    {"limegreen", 0.50, 0, 1, 0}, {"yellowgreen", 0.44, 0, 0.74, 0}, {"springgreen", 0.26, 0, 0.76, 0},
    {"olivegreen", 0.64, 0, 0.95, 0.40}, {"rawsienna", 0, 0.72, 1, 0.45}, {"sepia", 0, 0.83, 1, 0.70},
    {"brown", 0, 0.81, 1, 0.60}, {"tan", 0.14, 0.42, 0.56, 0}, {"gray", 0, 0, 0, 0.50},
    {"black", 0, 0, 0, 1}, {"white", 0, 0, 0, 0},
    // clang-format on
};
// Pins the number of rows, so that a lost or doubled entry stops the build.
static_assert(std::size(kNamedColours) == 68);

// The order is tied to the case numbers in readColorSpec, and push and pop also sit at the values
// of kSpecPush and kSpecPop. A new word belongs at the end.
const char* const kColourWords[] = {"rgb", "cmyk", "gray", "push", "pop", "define", "alpha"};
const ZKeywordTable kColourSpecWords{kColourWords, int(std::size(kColourWords))};

// The table keeps each component as a 16-bit fraction, truncated.
double fraction16(double v)
{
    // For example 0.15 * 65535 is 9830.25, cut to 9830, which gives about 0.149996.
    return double(int(v * 65535)) / 65535.0;
}

const QHash<QString, ZRGBA>& namedColours()
{
    // Built on the first call and shared from then on, so the CMYK conversion runs once per name.
    static const QHash<QString, ZRGBA> table = [] {
        QHash<QString, ZRGBA> t;
        for (const SNamedColour& n : kNamedColours) {
            const ZRGB rgb = cmykToRGB(fraction16(n.c), fraction16(n.m), fraction16(n.y), fraction16(n.k));
            t.insert(QString::fromLatin1(n.name), ZRGBA{rgb.red, rgb.green, rgb.blue, 1});
        }
        return t;
    }();
    return table;
}

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

QByteArray lowerCased(ZSpclText text)
{
    QByteArray b(text.data(), qsizetype(text.size()));
    for (char& c : b)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return b;
}

}  // namespace

std::optional<ZRGBA> namedColorForName(const QString& name)
{
    const auto& table = namedColours();
    const auto it = table.find(name);
    if (it == table.end())
        return std::nullopt;
    return *it;
}

// What a number without a decimal point is divided by. Textures books write components in
// thousandths, so 500 there means 0.5; elsewhere the number stands as it is.
int ZSpclColorStack::divisor() const
{
    return mOwner.kindTag == kDVIBookKindTextures ? 1000 : 1;
}

void ZSpclColorStack::apply(ZDVIPort& port) const
{
    port.setTextColour(mCurrent);
}

// Reads one item and returns a kSpec code. The colour is written just when the result is
// kSpecColour, so a special that breaks off after two of three numbers leaves it alone. The cursor
// is not put back on failure; callers compare or restore it themselves.
int ZSpclColorStack::readColorSpec(ZSpclReader& reader, ZRGBA& colour)
{
    const ZSpclText keyword = reader.readKeyword('=');
    if (keyword.empty())
        return kSpecNone;
    // Noted before lower-casing, since case is what tells the gray level from the named colour.
    const bool upper = containsUpperCase(keyword);
    const QByteArray lower = lowerCased(keyword);
    const ZSpclText word(lower.constData(), size_t(lower.size()));
    const int d = divisor();
    double n[4];
    switch (findKeyword(kColourSpecWords, word)) {
    case 0:  // rgb
        for (int i = 0; i < 3; ++i) {
            if (!reader.readNumber(&n[i], d))
                return kSpecNone;
        }
        colour = {clamp01(n[0]), clamp01(n[1]), clamp01(n[2]), colour.alpha};
        return kSpecColour;
    case 1: {  // cmyk
        for (double& v : n) {
            if (!reader.readNumber(&v, d))
                return kSpecNone;
            v = clamp01(v);
        }
        const ZRGB rgb = cmykToRGB(n[0], n[1], n[2], n[3]);
        colour = {rgb.red, rgb.green, rgb.blue, colour.alpha};
        return kSpecColour;
    }
    case 2:  // gray; "Gray" is the named colour
        if (!upper) {
            if (!reader.readNumber(&n[0], d))
                return kSpecNone;
            double g = clamp01(n[0]);
            // Gray runs the other way in Textures books: 300 is read as 0.3 and becomes the level
            // 0.7.
            if (mOwner.kindTag == kDVIBookKindTextures)
                g = 1 - g;
            colour = {g, g, g, colour.alpha};
            return kSpecColour;
        }
        break;
    case 3: return kSpecPush;
    case 4: return kSpecPop;
    case 6:  // alpha
        // The divisor is 1 in every kind of book, so alpha is a plain fraction even where
        // components are in thousandths.
        if (!reader.readNumber(&n[0], 1))
            return kSpecNone;
        colour.alpha = clamp01(n[0]);
        return kSpecColour;
    default: break;
    }
    // Reached by words without a case above, by "Gray" and by "define". The name's own alpha is
    // dropped in favour of the one that came in.
    if (const std::optional<ZRGBA> named = namedColorWithTint(reader, word, d)) {
        colour = {named->red, named->green, named->blue, colour.alpha};
        return kSpecColour;
    }
    // Tested after the names, so a book that has defined a colour called "define" gets that colour
    // here.
    return word == "define" ? kSpecDefine : kSpecNone;
}

// Returns true when at least one item took effect. Items before a bad one stay in force, because
// each is applied as it is read.
bool ZSpclColorStack::doColorSpecial(ZDVIPort& port, ZSpclReader& reader)
{
    bool took = false;
    for (;;) {
        reader.skipBlanks();
        if (reader.atEnd())
            break;
        const uint8_t* before = reader.cursor();
        ZRGBA colour = mCurrent;
        const int spec = readColorSpec(reader, colour);
        if (spec == kSpecColour) {
            // A colour given without push replaces the whole stack, so a later pop finds nothing
            // to return to and falls back to black.
            mStack.clear();
            setColor(port, colour);
            took = true;
        } else if (spec == kSpecPush) {
            mStack.push_back(mCurrent);
            took = true;
            reader.skipBlanks();
            if (!reader.atEnd()) {
                // The colour after push is optional. When something else follows, as in "push
                // pop", the cursor goes back so that the next turn of the loop reads that word as
                // an item of its own.
                const uint8_t* remembered = reader.cursor();
                ZRGBA next = mCurrent;
                if (readColorSpec(reader, next) == kSpecColour)
                    setColor(port, next);
                else
                    reader.setCursor(remembered);
            }
        } else if (spec == kSpecPop) {
            // Applied whatever popColor returns, since an empty stack also changes the colour, to
            // black.
            popColor();
            apply(port);
            took = true;
        } else if (spec == kSpecDefine) {
            // A definition lacking its name or its colour ends the reading of the special.
            const ZSpclText name = reader.readWord();
            if (name.empty())
                break;
            ZRGBA defined = mCurrent;
            if (readColorSpec(reader, defined) != kSpecColour)
                break;
            // Definitions are stored opaque; the alpha in force when the name is used is the one
            // that counts.
            defined.alpha = 1;
            defineColor(name, defined);
            took = true;
        } else if (reader.cursor() == before) {
            // Nothing was consumed, so another turn would loop for ever. An unknown word does move
            // the cursor and is passed over.
            break;
        }
    }
    return took;
}

// Each colour starts from opaque white, not from the text colour or the previous item, so the last
// one read decides the background alone. Push, pop and define words are passed over without
// effect.
bool ZSpclColorStack::doBackgroundSpecial(ZSpclReader& reader)
{
    bool set = false;
    for (;;) {
        reader.skipBlanks();
        if (reader.atEnd())
            break;
        const uint8_t* before = reader.cursor();
        ZRGBA colour{1, 1, 1, 1};
        if (readColorSpec(reader, colour) == kSpecColour) {
            setPageColor(colour);
            set = true;
        } else if (reader.cursor() == before) {
            break;
        }
    }
    return set;
}

void ZSpclColorStack::pushColor(ZDVIPort& port, const ZRGBA& colour)
{
    mStack.push_back(mCurrent);
    setColor(port, colour);
}

void ZSpclColorStack::setColor(ZDVIPort& port, const ZRGBA& colour)
{
    mCurrent = colour;
    apply(port);
}

// Changes mCurrent without telling the port; callers apply it. On an empty stack the colour
// becomes opaque black and the result is false.
bool ZSpclColorStack::popColor()
{
    if (mStack.empty()) {
        mCurrent = {0, 0, 0, 1};
        return false;
    }
    mCurrent = mStack.back();
    mStack.pop_back();
    return true;
}

// Unlike the pop word in doColorSpecial, this tells the port nothing when the stack was empty.
bool ZSpclColorStack::popAndApply(ZDVIPort& port)
{
    if (!popColor())
        return false;
    apply(port);
    return true;
}

void ZSpclColorStack::setPageColor(const ZRGBA& colour)
{
    mOwner.backgroundColour = colour;
}

// Defining a name again replaces its colour.
void ZSpclColorStack::defineColor(ZSpclText name, const ZRGBA& colour)
{
    mDefined[lowerCased(name)] = colour;
}

// The book's definitions come first, so a book can redefine a built-in name such as "red". Case
// does not matter.
std::optional<ZRGBA> ZSpclColorStack::colorForName(ZSpclText name) const
{
    const QByteArray key = lowerCased(name);
    if (const auto it = mDefined.find(key); it != mDefined.end())
        return it->second;
    return namedColorForName(QString::fromLatin1(key));
}

// An optional number after the name is the tint: 1 or no number gives the full colour, 0 gives
// white. The reader is not touched when the name is unknown.
std::optional<ZRGBA> ZSpclColorStack::namedColorWithTint(ZSpclReader& reader, ZSpclText name, int divisor) const
{
    std::optional<ZRGBA> colour = colorForName(name);
    if (!colour)
        return std::nullopt;
    double t = 0;
    if (reader.readNumber(&t, divisor)) {
        t = clamp01(t);
        // Moves each component towards white by its distance from 1. Red (1, 0, 0) with a tint of
        // 0.5 becomes (1, 0.5, 0.5).
        colour->red = 1 - (1 - colour->red) * t;
        colour->green = 1 - (1 - colour->green) * t;
        colour->blue = 1 - (1 - colour->blue) * t;
    }
    colour->alpha = 1;
    return colour;
}

// The current colour goes on top of the saved copy, so one vector carries both: stack [black, red]
// with current blue is saved as [black, red, blue]. restoreState takes it apart in the same way.
void ZSpclColorStack::saveState(SDVISpclInfo& info) const
{
    info.colourStack = mStack;
    info.colourStack.push_back(mCurrent);
}

// Takes the top entry back as the current colour. An empty record means opaque black. The port is
// not told here, and the definitions are left as they are.
void ZSpclColorStack::restoreState(const SDVISpclInfo& info)
{
    mStack = info.colourStack;
    if (mStack.empty()) {
        mCurrent = {0, 0, 0, 1};
        return;
    }
    mCurrent = mStack.back();
    mStack.pop_back();
}
