// Paragraph marks as records and as the list kept with the file: a mark is {"title", "key"}
// on the first character of its paragraph; the saved list adds "line", the 0-based index of
// the marked line. Saving and restoring count lines alike: every line-break character ends one,
// as in the saved file.
#pragma once

#include "PlistValue.h"
#include "ZRange.h"

#include <QString>

#include <cstdint>

class ZBEditView;
class ZCharSet;

// {"title": title} and, with a key (its stored text form), "key".
PlistDict paragraphMarkRecord(const QString& title, const QString* key);
// The nearest character of the set before the index within the paragraph, else the first at
// or after it within the paragraph; -1 when the paragraph holds none.
int64_t findCharacterNear(const QString& string, const ZCharSet& set, ZRange paragraph, uint64_t index);
// The word that a mark put at the index is named after: around the nearest letter of the
// paragraph, else around its nearest non-blank character, else around the index.
ZRange defaultMarkTitleRange(const ZBEditView* view, uint64_t index);

// The marks of the text in text order, each a copy of its record with "line" added.
PlistArray paragraphMarksPlist(const ZBEditView* view);
// Sets the marks of a saved list on the paragraphs that hold their lines; entries without a
// "title" string or a "line" number, and lines past the text, are skipped. The selection stays.
void restoreParagraphMarks(ZBEditView* view, const PlistArray& list);
