#include "ZBWindowFurniture.h"

#include "ZPreviewIconImages.h"

void installWindowFurniture()
{
    installPreviewIconImages();
}
