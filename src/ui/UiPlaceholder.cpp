// SPDX-License-Identifier: MIT
// The panels arrive with the user interface; the library exists so the layers stay visible.
namespace orvane {
void uiLibraryAnchor() {}
} // namespace orvane
