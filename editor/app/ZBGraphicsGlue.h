// The graphics cells of the editor's documents: the styled-text hooks and where their
// messages go, installed once before the first document.
#pragma once

void installDocumentGraphicsGlue();
