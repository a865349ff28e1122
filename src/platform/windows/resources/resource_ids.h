#pragma once

// Resource ids of Tarvik.exe, shared by the resource script and the code that loads them. The first icon
// resource is also the one Explorer and the taskbar show for the file.
#define TARVIK_ICON_APP 1
