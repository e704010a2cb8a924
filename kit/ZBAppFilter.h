// The filter of open panels that choose an application: it lists the applications of one or
// two signatures, and folders (also through aliases) so that the user can browse into them.
#pragma once

#include <QString>

#include <cstdint>

class QFileDialog;

class ZBAppFilter {
public:
    // initWithAppSign_sign2: a first signature of 0 accepts every application; a second of 0
    // adds none.
    ZBAppFilter(uint32_t appSign1, uint32_t appSign2);

    bool panel_shouldShowFilename(const QFileDialog* panel, const QString& path) const;
    // Makes the filter the panel's delegate: the panel lists only what it shows. The panel
    // becomes Qt's own dialog, the only one that lets a filter see its items.
    void attachToPanel(QFileDialog* panel) const;

    uint32_t appSign1() const { return mAppSign1; }
    uint32_t appSign2() const { return mAppSign2; }

private:
    uint32_t mAppSign1;
    uint32_t mAppSign2;
};
