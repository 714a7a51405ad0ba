/*
 * Connects the archive's functions to the command table. Each lambda reads its argument, if it
 * takes one, calls one archive function and turns a failure into its message; an argument error
 * ends the command before the archive is touched. Commands with nothing to return answer null.
 */
#include "app/archive/archive_commands.hpp"

#include "app/archive/archive_listing.hpp"
#include "app/archive/archive_remove.hpp"
#include "app/archive/archive_reopen.hpp"

namespace borvix::app {

void register_archive_commands(CommandTable& table) {
  table.add("archive_list", CommandMode::Task, [](CommandCall& call) -> shell::InvokeAnswer {
    auto query = call.args.optional_text("query");
    if (!query) return fail(query.error());
    // The optional is passed on as it is, so archive_list decides what an absent query means.
    return archive_list(*query);
  });
  table.add("archive_open", CommandMode::Task, [](CommandCall& call) -> shell::InvokeAnswer {
    auto id = call.args.text("id");
    if (!id) return fail(id.error());
    if (auto r = archive_open(call.app, *id); !r) return fail(std::string(message(r.error())));
    return nullptr;
  });
  table.add("archive_picture", CommandMode::Task, [](CommandCall& call) -> shell::InvokeAnswer {
    auto id = call.args.text("id");
    if (!id) return fail(id.error());
    auto url = archive_picture(*id);
    if (!url) return fail(std::string(message(url.error())));
    // Moved because dereferencing a local result gives an lvalue, which a plain return would copy.
    return std::move(*url);
  });
  table.add("archive_remove", CommandMode::Task, [](CommandCall& call) -> shell::InvokeAnswer {
    auto id = call.args.text("id");
    if (!id) return fail(id.error());
    if (auto r = archive_remove(*id); !r) return fail(message(r.error()));
    return nullptr;
  });
  table.add("archive_clear", CommandMode::Task, [](CommandCall&) -> shell::InvokeAnswer {
    if (auto r = archive_clear(); !r) return fail(message(r.error()));
    return nullptr;
  });
}

}  // namespace borvix::app
