/* Which host serves the driver's imports on this thread: a board's enter()
 * selects its own before the driver runs on it. The virtual host serves
 * unless a VFIO board was entered; the bridge program routes the imports
 * by this (vfio_imports.cpp), and a program that does not route them says
 * so, so that a real board is never driven through the virtual host. */
#ifndef PCIGRAB_BRIDGE_HOST_SELECTION_H
#define PCIGRAB_BRIDGE_HOST_SELECTION_H

namespace pcigrab::bridge {

enum class SelectedHost { Virtual, Vfio };

void selectHost(SelectedHost host);
SelectedHost selectedHost();

/* Set once by the program that routes the imports by the selection. */
void markImportsRouted();
bool importsRouted();

} // namespace pcigrab::bridge

#endif
