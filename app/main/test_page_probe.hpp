#pragma once
// A test-build-only probe of a page's state: the end-to-end tests read what
// the panel and the main window show through it. The shipped program has none of this.
#ifdef BORVIX_TEST_HOOKS
#include <string>

namespace borvix::app {

// Main thread. Reads the panel page's thread, error line and controls as JSON
// and writes it to `path` (atomically) once the page answers; writes
// {"probe_error": ...} when there is no panel view or the page cannot answer.
void probe_panel_page(const std::string& path);
// The same for the main window's page: its section, account line, plan card
// and where its section buttons are.
void probe_settings_page(const std::string& path);

}  // namespace borvix::app
#endif
