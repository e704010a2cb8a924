// The system's font manager as the font panel sees it: the installed families with their
// members (PostScript name, style name, weight and traits), localised family names, and the
// font collections by name with the PostScript names of their fonts. The fontconfig manager
// reads the installed faces once and answers from that list; every query may be asked from
// any thread.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

// The collection of every installed font, and the two others fontconfig gives.
inline const QString kZAllFontsCollection = QStringLiteral("All Fonts");
inline const QString kZJapaneseCollection = QStringLiteral("Japanese");
inline const QString kZFixedWidthCollection = QStringLiteral("Fixed Width");

// Trait bits of a member: 1 italic, 2 bold, 0x20 expanded, 0x40 condensed.
struct ZFontMember {
    QString psName;
    QString style;
    int weight = 5;  // 1 to 14, 5 regular, 9 bold
    uint32_t traits = 0;
};

class ZFontManager {
public:
    virtual ~ZFontManager() = default;
    // The family names of the installed faces, each once, in the manager's order.
    virtual QStringList availableFontFamilies() const = 0;
    virtual std::vector<ZFontMember> availableMembersOfFontFamily(const QString& family) const = 0;
    // The family's name in the user's language; the name itself when it has no other.
    virtual QString localizedNameForFamily(const QString& family) const = 0;
    // The collection names, the collection of all fonts first.
    virtual QStringList collectionNames() const = 0;
    // Every PostScript name of the collection's fonts (each once); none for an unknown name.
    virtual QStringList postscriptNamesOfCollection(const QString& name) const = 0;

    // The manager over fontconfig, made on first use.
    static ZFontManager& sharedFontManager();
};

// The languages of the user, best first, as fontconfig's language tags ("ja", "en").
QStringList userFontLanguages();

// The face of fontconfig as the manager keeps it.
struct ZFontFace {
    QString psName;
    QStringList families;     // fontconfig's order: the first is the family's own name
    QStringList familyLangs;  // the language of each family name ("en", "ja"), may be shorter
    QString style;
    int weight = 80;  // fontconfig scale
    int slant = 0;
    int width = 100;
    bool mono = false;
    bool japanese = false;
};

// A manager that reads the installed faces anew (the shared one reads them once).
std::unique_ptr<ZFontManager> makeFontconfigManager();
// A manager over a list of faces (the fontconfig manager uses one; tests give their own).
std::unique_ptr<ZFontManager> makeFontManagerWithFaces(std::vector<ZFontFace> faces);
// The traits and the manager's weight of a face.
uint32_t traitsOfFontFace(const ZFontFace& face);
int managerWeightOfFontFace(const ZFontFace& face);
