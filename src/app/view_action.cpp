/*
 * Checks the variant against the six node request types; any other alternative, such as
 * ToggleFolder, gives false.
 */
#include "app/view_action.h"

bool is_view_request(const ViewAction& action) {
    return std::holds_alternative<request::Select>(action) || std::holds_alternative<request::Reveal>(action) ||
           std::holds_alternative<request::Zoom>(action) || std::holds_alternative<request::AskTrash>(action) ||
           std::holds_alternative<request::ExportFolder>(action) || std::holds_alternative<request::Refresh>(action);
}

