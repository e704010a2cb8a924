// What the previewer's window furniture installs at launch: its own toolbar images, the
// previewer's hooks of the kit's file-path view, the starter of the scaling alert.
#pragma once

void installWindowFurniture();
// The help window of the keyboard operations, brought to the front.
void showKeyOperationHelp();
