/*
 * Moves styled text between ZAttrString and a QTextDocument. On the way in, replaceInDocument and
 * setAttributesInDocument turn each run into a character format through formatForAttributes, which
 * stores the attribute dictionary itself and derives from it the font, face and colour that Qt
 * draws. On the way out, attributedSubstring and attributesAtIndex read only the stored
 * dictionary, through attributesOfFormat, so a change made to the drawn font or colour alone is
 * lost to the model. Positions are character offsets in which a paragraph separator counts as one.
 */
#include "ZEditTextStorage.h"

#include "ZBFont.h"
#include "ZBStyleAttributes.h"
#include "ZFontTable.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

Q_DECLARE_METATYPE(PlistDict)

namespace {

constexpr int kZAttrProperty = QTextFormat::UserProperty + 0x5A1;

QColor qcolorOf(const ZColorPtr& color)
{
    return QColor::fromRgbF(float(color->red), float(color->green), float(color->blue), float(color->alpha));
}

}  // namespace

PlistDict attributesOfFormat(const QTextCharFormat& format)
{
    const QVariant v = format.property(kZAttrProperty);
    if (!v.isValid())
        return {};
    return v.value<PlistDict>();
}

// The dictionary is pruned before it is stored, so whatever is dropped here can't be read back
// later: the paragraph style in both modes, and the font and size as well when `mono` is set.
QTextCharFormat formatForAttributes(const PlistDict& source, bool mono)
{
    QTextCharFormat format;
    PlistDict attributes = source;
    if (mono) {
        attributes.remove(ZAttr::Font);
        attributes.remove(ZAttr::FontSize);
    }
    attributes.remove(kZParagraphStyleAttr);
    // With nothing left the format stays plain and carries no property, which attributesOfFormat
    // reads back as an empty dictionary.
    if (attributes.isEmpty())
        return format;
    format.setProperty(kZAttrProperty, QVariant::fromValue(attributes));
    if (attributes.contains(ZAttr::GraphicsCell))
        format.setObjectType(kZGraphicsCellObjectType);
    if (ZBFont* font = fontOfAttributes(attributes)) {
        if (std::optional<QFont> f = fontForName(font->postscriptName(), fontSizeOfAttributes(attributes)))
            format.setFont(*f, QTextCharFormat::FontPropertiesSpecifiedOnly);
    }
    // The face bits come after the font because setFont could overwrite the weight and slant. They
    // only add: a clear bit leaves what the font brought.
    const uint8_t face = qdFaceFromAttributes(attributes);
    if (face & 1)
        format.setFontWeight(QFont::Bold);
    if (face & 2)
        format.setFontItalic(true);
    if (face & 4)
        format.setFontUnderline(true);
    if (ZColorPtr color = colorOfAttributes(attributes, ZAttr::ForegroundColor))
        format.setForeground(qcolorOf(color));
    return format;
}

// Qt counts the separator of the last paragraph too, so "abc" has a characterCount of 4 and a
// length of 3 here.
uint64_t documentTextLength(const QTextDocument* document)
{
    const int n = document->characterCount();
    return n > 0 ? uint64_t(n - 1) : 0;
}

ZAttrString attributedSubstring(const QTextDocument* document, ZRange range)
{
    const uint64_t length = documentTextLength(document);
    const uint64_t start = std::min(range.location, length);
    const uint64_t end = std::min(range.location + range.length, length);
    ZAttrString result;
    if (end <= start)
        return result;
    ZAttrString::EditingBatch batch(result);
    for (QTextBlock block = document->findBlock(int(start)); block.isValid(); block = block.next()) {
        const uint64_t blockStart = uint64_t(block.position());
        if (blockStart >= end)
            break;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const uint64_t fs = uint64_t(fragment.position());
            const uint64_t fe = fs + uint64_t(fragment.length());
            // Cuts the fragment to the range: a fragment at 10 to 15 and a range of 12 to 20 give
            // s = 12 and e = 15, that is 3 characters from offset 2.
            const uint64_t s = std::max(fs, start), e = std::min(fe, end);
            if (s >= e)
                continue;
            result.append(ZAttrString(fragment.text().mid(qsizetype(s - fs), qsizetype(e - s)),
                                      attributesOfFormat(fragment.charFormat())));
        }
        // A block's length includes its separator, so a block at 0 holding "abc" has length 4 and
        // its separator at 3. The last block's separator lies at the document length, which `end`
        // can't exceed, so no extra line feed is added.
        const uint64_t separator = blockStart + uint64_t(block.length()) - 1;
        if (separator >= start && separator < end) {
            const QTextBlock next = block.next();
            result.append(ZAttrString(QStringLiteral("\n"),
                                      next.isValid() ? attributesOfFormat(next.charFormat()) : PlistDict()));
        }
    }
    return result;
}

PlistDict attributesAtIndex(const QTextDocument* document, uint64_t index, ZRange* effectiveRange)
{
    const uint64_t length = documentTextLength(document);
    if (index >= length) {
        if (effectiveRange)
            *effectiveRange = {length, 0};
        return {};
    }
    const QTextBlock block = document->findBlock(int(index));
    const uint64_t separator = uint64_t(block.position() + block.length() - 1);
    if (index == separator) {
        if (effectiveRange)
            *effectiveRange = {index, 1};
        // The separator belongs to no fragment; its attributes are read from the character format
        // of the block that follows it, just as attributedSubstring does.
        const QTextBlock next = block.next();
        return next.isValid() ? attributesOfFormat(next.charFormat()) : PlistDict();
    }
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const uint64_t fs = uint64_t(fragment.position());
        if (index >= fs && index < fs + uint64_t(fragment.length())) {
            if (effectiveRange)
                *effectiveRange = {fs, uint64_t(fragment.length())};
            return attributesOfFormat(fragment.charFormat());
        }
    }
    if (effectiveRange)
        *effectiveRange = {index, 1};
    return {};
}

void replaceInDocument(QTextDocument* document, ZRange range, const ZAttrString& text, bool mono)
{
    const uint64_t length = documentTextLength(document);
    const uint64_t start = std::min(range.location, length);
    const uint64_t end = std::min(range.location + range.length, length);
    QTextCursor cursor(document);
    cursor.setPosition(int(start));
    cursor.setPosition(int(end), QTextCursor::KeepAnchor);
    if (text.isEmpty()) {
        cursor.removeSelectedText();
        return;
    }
    bool first = true;
    text.enumerateRuns({0, uint64_t(text.length())}, [&](const PlistDict& attributes, ZRange run) {
        const QString part = text.string().mid(qsizetype(run.location), qsizetype(run.length));
        const QTextCharFormat format = formatForAttributes(attributes, mono);
        // The old text goes only when the first run is ready to take its place. The cursor then
        // stands after each inserted part, so the runs follow one another without any position
        // being computed.
        if (first) {
            first = false;
            if (cursor.hasSelection())
                cursor.removeSelectedText();
        }
        cursor.insertText(part, format);
    });
}

// The extent comes from `styled`, not from the range's length, and nothing is clamped, so the
// styled text must fit into the document from range.location on. With location 10, a run at 3 of
// length 4 selects 13 to 17. The format is replaced rather than merged: attributes missing from
// `styled` disappear.
void setAttributesInDocument(QTextDocument* document, ZRange range, const ZAttrString& styled, bool mono)
{
    QTextCursor cursor(document);
    styled.enumerateRuns({0, uint64_t(styled.length())}, [&](const PlistDict& attributes, ZRange run) {
        cursor.setPosition(int(range.location + run.location));
        cursor.setPosition(int(range.location + run.location + run.length), QTextCursor::KeepAnchor);
        cursor.setCharFormat(formatForAttributes(attributes, mono));
    });
}
