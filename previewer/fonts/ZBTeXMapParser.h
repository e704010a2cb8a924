// The dvips font map "psfonts_t1.map": for a TeX font name, its PostScript name, font file,
// encoding vector, slant and extension. The prepared text is kept while lookups come and
// dropped 10 seconds after the last one.
#pragma once

#include "ZBLSR_Reader.h"
#include "ZTeXFileLookup.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The fields of one map line.
struct ZTeXMapEntry {
    QString psName;
    QString encName;  // without the leading "<" and "[" and without ".enc"
    QString file;     // with its extension
    double slant = 0;
    double extension = 0;
};

class ZBTeXMapParser : public ZBTeXObj_Retainer {
public:
    explicit ZBTeXMapParser(ZTeXFileLookup lookup = ZTeXFileLookup::texDatabase());
    ~ZBTeXMapParser() override;

    // The prepared map text ending in a NUL; null when the map cannot be had (the console
    // says why). Every call restarts the release timer.
    const QByteArray* texMap_text();
    void my_Release_Obj() override;

    // The line of the TeX name (without its line end); empty when there is none.
    QByteArrayView findLine_ForTeXName_exact(QByteArrayView texName, bool exact);
    // False when the line is unreadable. Every given out-parameter is cleared first.
    static bool parse_PSFontMapLine_psName_encName_file_slant_extension(QByteArrayView line, QString* psName,
                                                                        QString* encName, QString* file, double* slant,
                                                                        double* extension);
    bool getInfoViaMapForTeXName_ps_enc_file_slant_extension_exact(const QString& texName, QString* psName,
                                                                   QString* encName, QString* file, double* slant,
                                                                   double* extension, bool exact);
    // All five fields at once; none when the name has no readable line.
    std::optional<ZTeXMapEntry> entryForTeXName(const QString& texName, bool exact);

    // The file's bytes as the parser keeps them: a NUL at the end, carriage returns made line
    // feeds, tabs spaces, and no spaces after "<" or "[".
    static QByteArray prepareMapText(QByteArray bytes);
    // The line search over a prepared text.
    static QByteArrayView findLineInText(const QByteArray& prepared, QByteArrayView texName, bool exact);

    // How many times the map file was read (tests).
    int readCount() const { return mReadCount; }

private:
    ZTeXFileLookup mLookup;
    std::optional<QByteArray> mTeXMapData;
    int mReadCount = 0;
};
