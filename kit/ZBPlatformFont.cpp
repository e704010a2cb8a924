/*
 * Maps a registry font to a QFont and back. Going out, family, style name, weight and slant are
 * copied from the font's info. Coming back, the family is tried first, by style name and then by a
 * face built from weight, slant and stretch; the suite name is the last resort.
 */
#include "ZBPlatformFont.h"

#include "ZBFont.h"
#include "ZFontTable.h"

QFont platformFontOfRegistryFont(ZBFont* font, double size)
{
    QFont out;
    out.setPointSizeF(size > 0 ? size : 12);
    if (!font || !font->isValid())
        return out;
    const ZBFontInfo& info = font->info();
    if (!info.familyNames.isEmpty())
        out.setFamily(info.familyNames.first());
    // The style name picks the face itself; weight and slant say the same for what reads them.
    out.setStyleName(info.style);
    out.setWeight(info.weight >= 200 ? QFont::Bold : (info.weight >= 180 ? QFont::DemiBold : QFont::Normal));
    out.setItalic(info.slant != 0);
    return out;
}

ZBFont* registryFontOfPlatformFont(const QFont& font, ZBFontCollection* registry)
{
    if (!registry)
        registry = ZBFontCollection::sharedFontCollection();
    const QString family = font.family();
    if (!family.isEmpty()) {
        ZBFont* plain = registry->findFontFromAnyName(family);
        // A hit counts only when the family is among its own family names; otherwise the suite
        // name decides below.
        if (plain && plain->isValid() && !plain->info().familyNames.isEmpty() &&
            plain->info().familyNames.contains(family, Qt::CaseInsensitive)) {
            if (!font.styleName().isEmpty())
                for (ZBFont* member : registry->familyMembers(plain))
                    if (member->info().style.compare(font.styleName(), Qt::CaseInsensitive) == 0)
                        return member;
            uint8_t face = 0;
            if (font.weight() >= QFont::DemiBold)
                face |= kQDBold;
            if (font.italic())
                face |= kQDItalic;
            // A stretch of 0 means unspecified and sets neither bit; 75 gives condensed and 125
            // extended, since Unstretched is 100.
            if (font.stretch() > 0 && font.stretch() < QFont::Unstretched)
                face |= kQDCondense;
            else if (font.stretch() > QFont::Unstretched)
                face |= kQDExtend;
            return plain->fontWithQDFace(face);
        }
    }
    ZBFont* named = registry->findFontFromAnyName(suiteNameOfFont(font));
    return named && named->isValid() ? named : nullptr;
}
