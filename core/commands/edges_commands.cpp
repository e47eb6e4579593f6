// Commands of the Special Edition pane: the size of the closed edge for the
// book as it prints now, and preparing a picture the author chose for it.
#include "core/base/base64.h"
#include "core/commands/registry.h"
#include "core/print/edges.h"
#include "core/render/styles.h"

namespace orvelle::commands {

namespace {

using json::Json;

const Json& savedStyles(const Request& request) {
    static const Json none = Json::array();
    const Json* saved = optionalArg(request, "saved");
    return saved && saved->is_array() ? *saved : none;
}

}  // namespace

void registerEdgesCommands(Registry& r) {
    // {book, saved?} -> {pages, thickness, height, width (inches), paper, note}
    r.add("ov_edges_info", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        const print::EdgeGeometry g = print::edgeGeometry(*book, render::currentStyle(*book, savedStyles(request)));
        return Reply(Json{{"pages", g.pages},
                          {"thickness", g.thickness},
                          {"height", g.height},
                          {"width", g.width},
                          {"paper", g.paper},
                          {"note", print::edgeSizeNote(g)}});
    });
    // {picture: a data address} -> {picture: the JPEG data address the book keeps}
    r.add("ov_edge_picture", Thread::Pool, [](const Request& request) -> Result<Reply> {
        const Json* picture = optionalArg(request, "picture");
        if (!picture || !picture->is_string()) return fail(print::UNREADABLE_EDGE_PICTURE);
        std::optional<std::string> bytes = dataAddressBytes(picture->get<std::string>());
        if (!bytes) return fail(print::UNREADABLE_EDGE_PICTURE);
        auto prepared = print::pickEdgePicture(*bytes);
        if (!prepared) return fail(prepared.error());
        return Reply(Json{{"picture", *prepared}});
    });
}

}  // namespace orvelle::commands
