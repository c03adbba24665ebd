/*
 * Holds the one process-wide pointer to the main window link.
 */
#include "core/MainWindowLink.h"

namespace {
MainWindowLink* gLink = nullptr;
}

MainWindowLink* MainLink() {
    return gLink;
}
void SetMainLink(MainWindowLink* link) {
    gLink = link;
}
