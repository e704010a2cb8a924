// The platform font (a Qt font) of a registry font at a size, the registry font of a platform
// font, and the object that converts a receiver's font when it sends the change-font action
// (the editor's font panel).
#pragma once

#include <QFont>

class ZBFont;
class ZBFontCollection;

// The font's family and style at the size (12 points for none); a default font for none.
QFont platformFontOfRegistryFont(ZBFont* font, double size);
// The registry font of the family and face the platform font names (the shared registry when
// none is given); null when the registry knows none.
ZBFont* registryFontOfPlatformFont(const QFont& font, ZBFontCollection* registry = nullptr);

class ZBFontConverter {
public:
    virtual ~ZBFontConverter() = default;
    // The receiver's font in the chosen family, its face and size kept.
    virtual QFont convertFont(const QFont& font) const = 0;
};
