#include "core/print/shaping_faces.h"

namespace orvelle::print {

namespace {

std::string faceKey(std::string_view family, std::string_view variant) {
    return std::string(family) + "-" + std::string(variant);
}

std::string_view variantOf(bool bold, bool italic) {
    if (bold && italic) return "bolditalic";
    if (bold) return "bold";
    if (italic) return "italic";
    return "regular";
}

}  // namespace

bool missingVariant(std::string_view family, std::string_view variant) {
    // Consulted only when the source gives no list: manrope lacks its italics, pinyon-script has
    // only a regular, and any other family is taken as complete.
    if (family == "manrope") return variant == "italic" || variant == "bolditalic";
    if (family == "pinyon-script") return variant != "regular";
    return false;
}

FaceSet::FaceSet(FontSource source) : source_(std::move(source)) {}

Status FaceSet::loadFamily(std::string_view family) {
    std::lock_guard lock(mutex_);
    // A family counts as loaded once its regular key exists. A failed load adds nothing, so the
    // next call tries it again.
    if (faces_.count(faceKey(family, "regular"))) return ok();

    auto listed = source_.variants ? source_.variants(family) : std::nullopt;
    auto has = [&](std::string_view variant) {
        if (listed) {
            for (const auto& v : *listed)
                if (v == variant) return true;
            return false;
        }
        return !missingVariant(family, variant);
    };

    auto regularBytes = source_.bytes(family, "regular");
    if (!regularBytes) return fail(regularBytes.error());
    auto regular = FontFace::load(std::move(*regularBytes));
    if (!regular) return fail(regular.error());

    std::map<std::string, std::shared_ptr<const FontFace>> real;
    real["regular"] = *regular;
    for (std::string_view variant : {"italic", "bold", "bolditalic"}) {
        if (!has(variant)) continue;
        auto bytes = source_.bytes(family, variant);
        if (!bytes) continue;  // a variant that cannot be read counts as missing
        auto font = FontFace::load(std::move(*bytes));
        if (font) real[std::string(variant)] = *font;
    }

    auto add = [&](std::string_view variant, std::shared_ptr<const FontFace> font, bool faux) {
        auto face = std::make_unique<Face>();
        face->key = faceKey(family, variant);
        face->family = std::string(family);
        face->variant = std::string(variant);
        face->faux = faux;
        face->font = std::move(font);
        faces_[face->key] = std::move(face);
    };
    add("regular", real["regular"], false);
    // Bold without a file of its own reuses the regular upright, with faux false.
    add("bold", real.count("bold") ? real["bold"] : real["regular"], false);
    if (real.count("italic"))
        add("italic", real["italic"], false);
    else
        add("italic", real["regular"], true);
    // Bold italic falls back to the bold, or to the regular when bold is absent too, drawn
    // slanted.
    if (real.count("bolditalic"))
        add("bolditalic", real["bolditalic"], false);
    else
        add("bolditalic", real.count("bold") ? real["bold"] : real["regular"], true);
    return ok();
}

const Face* FaceSet::face(std::string_view family, bool bold, bool italic) const {
    // Gives nullptr for a family that has not been loaded.
    return find(faceKey(family, variantOf(bold, italic)));
}

const Face* FaceSet::find(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto found = faces_.find(key);
    return found == faces_.end() ? nullptr : found->second.get();
}

}  // namespace orvelle::print
