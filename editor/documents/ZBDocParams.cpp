/*
 * Fills a new document's parameters from two shared sources, giving the live settings and their
 * stored counterparts equal values, and later compares five such pairs to tell whether the
 * settings must be written.
 */
#include "ZBDocParams.h"

#include "ZBDocDefaults.h"

ZBDocParamsStart& ZBDocParamsStart::shared()
{
    static ZBDocParamsStart start;
    return start;
}

ZBDocParams::ZBDocParams(QPointF mouseLocation) : mLastMousePosition(mouseLocation)
{
    const ZBDocDefaults& d = ZBDocDefaults::sharedDocDefaults();
    const ZBDocParamsStart& start = ZBDocParamsStart::shared();
    mEncoding = d.encoding();
    mIsScriptDoc = d.isScriptDoc();
    mPreservesWindowState = start.defaultPreservesWindowState;
    mEolType = uint8_t(d.eolType());
    mResEncoding = d.encoding();
    mResIsMonoStyled = d.isMonoStyled();
    mResIsScriptDoc = d.isScriptDoc();
    mResEOLType = uint8_t(d.eolType());
    mResJobFlag = start.defaultJobFlags;
    mResCommentMark = d.commentMark();
    mResViewer = start.defaultViewerName;
    mResTabNumChars = d.tabNumChars();
    mResSizingScale = d.sizingScale();
}

// False for a new object, since both sides of each pair start equal. mPreservesWindowState is not
// compared, so changing it does not count here.
bool ZBDocParams::needsToSave() const
{
    return mEncoding != mResEncoding || mIsScriptDoc != mResIsScriptDoc || mPerformsAtDrop != mResPerformsAtDrop ||
           mBackupsGraphicsLocs != mResBackupsGraphicsLocs || mEolType != mResEOLType;
}
