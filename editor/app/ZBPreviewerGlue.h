// The editor and its previewer: at launch the previewer link is made from the Galvora the
// suite's launcher finds, the jobs reach it through their host, and the editor answers the
// previewer's inverse search (class zLvn, id 'FndR'); at quit the link quits the previewer
// when the editor started it and the defaults ask for that.
#pragma once

class AEDesc;

// Sets the launch and quit steps of the preference environment that make and release the
// link (unless a test set its own) and installs the answer to the inverse search.
void installPreviewerLaunchHooks();
// The jobs' hooks follow the program's link (after the job host exists).
void connectPreviewerLinkToJobs();
// The answer to an inverse-search event: 0, or -10000 when the place could not be shown.
int handleFindRoughlyEvent(const AEDesc& event);
