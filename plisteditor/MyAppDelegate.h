// Nodewell's application delegate: the two document types, the scripting link, the
// preferences panel; the program opens no untitled document by itself.
#pragma once

#include "ZApplication.h"

class MyAppDelegate : public ZAppDelegate {
public:
    MyAppDelegate();
    void applicationWillFinishLaunching() override;
    void applicationDidFinishLaunching() override {}
    bool applicationShouldOpenUntitledFile() override { return false; }
    void showPreferencesPanel();
};

// Registers the document types with the shared document controller.
void registerNodewellDocumentTypes();
// The program: the main menu from the resources, the delegate, the launch. The result is
// launch()'s: -1 to go on with the event loop.
int nodewellLaunch(ZApplication& app);
