// Text with runs of attributes, the styled text of documents, consoles and scripts.
//
// Each character carries a dictionary of attributes; neighbouring characters with equal
// dictionaries form one run. Ranges count UTF-16 units. Ranges that reach past the end are
// cut at the end.
#pragma once

#include "PlistValue.h"
#include "ZRange.h"

#include <functional>
#include <vector>

// The attribute keys of the suite. Values: a font object (the font registry's), sizes and
// offsets in points as reals, colours as ZColor objects, the underline as an integer style
// (0 none, 1 single, 2 thick, 9 double), the shadow as a ZShadow object, and a graphics cell
// as the cell object of the documents.
namespace ZAttr {
inline const QString Font = QStringLiteral("Font");          // font object, no size
inline const QString FontSize = QStringLiteral("FontSize");  // real, points
inline const QString ForegroundColor = QStringLiteral("ForegroundColor");
inline const QString BackgroundColor = QStringLiteral("BackgroundColor");
inline const QString Underline = QStringLiteral("Underline");      // integer style
inline const QString StrokeWidth = QStringLiteral("StrokeWidth");  // real, percent of the size; negative fills too
inline const QString Obliqueness = QStringLiteral("Obliqueness");  // real, skew factor (0.2 slants right)
inline const QString Expansion = QStringLiteral("Expansion");      // real, log of the width factor
inline const QString Shadow = QStringLiteral("Shadow");            // ZShadow
inline const QString BaselineOffset = QStringLiteral("BaselineOffset");  // real, points up
inline const QString GraphicsCell = QStringLiteral("GraphicsCell");      // cell object
}  // namespace ZAttr

// An RGBA colour, components between 0 and 1.
class ZColor final : public PlistObject {
public:
    ZColor(double r, double g, double b, double a = 1.0) : red(r), green(g), blue(b), alpha(a) {}
    static std::shared_ptr<const ZColor> make(double r, double g, double b, double a = 1.0)
    {
        return std::make_shared<const ZColor>(r, g, b, a);
    }
    QString description() const override;
    bool isEqual(const PlistObject& other) const override;

    double red, green, blue, alpha;
};

class ZShadow final : public PlistObject {
public:
    double offsetX = 0, offsetY = 0, blurRadius = 0;
    std::shared_ptr<const ZColor> color;  // null: the default shadow colour
    QString description() const override;
    bool isEqual(const PlistObject& other) const override;
};

class ZAttrString {
public:
    ZAttrString() = default;
    explicit ZAttrString(const QString& text, const PlistDict& attributes = {});

    const QString& string() const { return mText; }
    int64_t length() const { return mText.size(); }
    bool isEmpty() const { return mText.isEmpty(); }

    // The attributes of the character at the index and, optionally, the run that holds it.
    // An index at or past the end gives no attributes and an empty range at the end.
    PlistDict attributesAtIndex(int64_t index, ZRange* effectiveRange = nullptr) const;
    PlistValue attributeAtIndex(const QString& key, int64_t index, ZRange* effectiveRange = nullptr) const;

    // Calls the function for each run that meets the range, cut to the range.
    void enumerateRuns(ZRange range, const std::function<void(const PlistDict&, ZRange)>& f) const;
    // Number of runs (neighbouring equal runs count once).
    size_t runCount() const { return mRuns.size(); }

    void setAttributes(const PlistDict& attributes, ZRange range);
    void addAttribute(const QString& key, const PlistValue& value, ZRange range);
    void addAttributes(const PlistDict& attributes, ZRange range);
    void removeAttribute(const QString& key, ZRange range);

    // Plain text in place of the range: it takes the attributes of the first replaced
    // character, or for an empty range those of the character before, else of the one after.
    void replaceCharacters(ZRange range, const QString& text);
    void replaceCharacters(ZRange range, const ZAttrString& text);
    void insert(int64_t index, const ZAttrString& text) { replaceCharacters({uint64_t(index), 0}, text); }
    void append(const ZAttrString& text) { replaceCharacters({uint64_t(length()), 0}, text); }
    void append(const QString& text) { replaceCharacters({uint64_t(length()), 0}, text); }
    void deleteCharacters(ZRange range) { replaceCharacters(range, QString()); }

    ZAttrString substring(ZRange range) const;

    // Changes between the two are one batch: runs are joined once at the end.
    void beginEditing() { ++mEditDepth; }
    void endEditing();

    // The changes made while a batch is alive are one batch, which ends however its scope is left.
    class EditingBatch {
    public:
        explicit EditingBatch(ZAttrString& string) : mString(string) { mString.beginEditing(); }
        ~EditingBatch() { mString.endEditing(); }
        EditingBatch(const EditingBatch&) = delete;
        EditingBatch& operator=(const EditingBatch&) = delete;

    private:
        ZAttrString& mString;
    };

    bool operator==(const ZAttrString& o) const;

private:
    struct Run {
        int64_t start;
        PlistDict attributes;
        bool operator==(const Run&) const = default;
    };

    ZRange clip(ZRange r) const;
    size_t runIndexAt(int64_t index) const;
    int64_t runEnd(size_t i) const;
    // Makes a run start at the index (no-op at 0, at the end or at an existing start).
    void splitAt(int64_t index);
    void coalesce();
    void changed()
    {
        if (mEditDepth == 0)
            coalesce();
    }
    template <class F>
    void modifyRuns(ZRange range, F f);
    void splice(ZRange range, const QString& text, const std::vector<Run>& runs);

    QString mText;
    std::vector<Run> mRuns;  // starts ascending, the first at 0; empty for an empty text
    int mEditDepth = 0;
};
