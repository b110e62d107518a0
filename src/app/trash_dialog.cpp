#include "app/trash_dialog.h"

// Moving to the trash is not built yet: a request waits in
// Dialogs::pending_delete and nothing is asked or deleted.
void draw_trash_dialog(const AppState&, ViewActions&) {}
