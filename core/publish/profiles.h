// Author profiles (one per pen name) and the back matter that follows them:
// the Also By, About the Author and Newsletter pages of a book are generated
// from its profile and from the library index, so they stay current in every
// book of that author without opening them one by one.
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"

namespace orvelle::publish {

using json::Json;

// The colours a profile may take; a new profile takes entry (count mod 9).
inline constexpr std::array<const char*, 9> PROFILE_COLORS = {"#1f5a46", "#8a3b2e", "#2f4f7a", "#6b4a8a", "#9a6b1f",
                                                              "#2e6e74", "#7a2f55", "#4a5a2a", "#3d3d46"};

struct SocialService {
    const char* key;
    const char* label;
};
// SOCIALS, in the order the editor offers them.
inline constexpr std::array<SocialService, 23> SOCIALS = {{{"amazon", "Amazon Author"},
                                                           {"bluesky", "Bluesky"},
                                                           {"bookbub", "BookBub"},
                                                           {"facebook", "Facebook"},
                                                           {"fourthwall", "Fourthwall"},
                                                           {"goodreads", "Goodreads"},
                                                           {"gumroad", "Gumroad"},
                                                           {"instagram", "Instagram"},
                                                           {"kofi", "Ko-fi"},
                                                           {"linkedin", "LinkedIn"},
                                                           {"mastodon", "Mastodon"},
                                                           {"patreon", "Patreon"},
                                                           {"payhip", "Payhip"},
                                                           {"pinterest", "Pinterest"},
                                                           {"shopify", "Shopify"},
                                                           {"snapchat", "Snapchat"},
                                                           {"substack", "Substack"},
                                                           {"threads", "Threads"},
                                                           {"tiktok", "TikTok"},
                                                           {"x", "X (Twitter)"},
                                                           {"youtube", "YouTube"},
                                                           {"shop", "Shop"},
                                                           {"website", "Website"}}};
bool isSocialService(std::string_view key);

// LINKABLE: the element types that can follow a profile.
bool isLinkable(std::string_view type);

// A profile id: "p" and a short random id.
std::string newProfileId();

// The fields of a profile that came from outside (a library backup, an older
// store) made safe to write into a book: `photo` only as a JPEG data address,
// `web` and `news` only as http(s) or mailto addresses, anything else cleared.
Json checkedProfile(const Json& profile);

// A profile as it is stored: the safety checks above, the transient flags
// gone, languages never empty, bios only for the other languages and only
// non-empty, socials only of known services with a value. An empty name fails
// with "Give the author a pen name.", a website or newsletter link that is not
// an http(s) or mailto address with a sentence saying so.
Result<Json> cleanProfile(const Json& profile);

// The profile of a book (its profileId, else the first profile whose name
// equals its author ignoring case and outer spaces), or null. profileOf is
// the same rule for a library index entry.
const Json* bookProfile(const Json& book, const Json& profiles);
const Json* profileOf(const Json& entry, const Json& profiles);

// The content of a linked element, generated from the profile and (for Also
// By) the library index; always passed through safeHTML.
std::string linkedHTML(const Json& element, const Json& profile, const Json& book, const Json& index);

// Regenerates the linked elements of the book (only the one with id `onlyId`
// when given) whose profile still exists; returns the number of changes.
int refreshLinked(Json& book, const Json& profiles, const Json& index, std::string_view onlyId = "");

// Links every unlinked linkable page of the book to `pid` (an Also By page
// leaves out the current book unless it already says otherwise); returns the
// number of pages linked.
int linkPages(Json& book, std::string_view pid);
// The linkable pages of the book not linked to `pid`.
std::vector<std::size_t> unlinkedPages(const Json& book, std::string_view pid);

// setAutoBack off: the pages lose their link and the book says so.
void autoBackOff(Json& book);
// setAutoBack on. `question` is filled (and nothing changes) when some
// unlinked linkable pages hold text and `confirmed` is false; without a
// profile the result is the sentence to show and nothing changes.
struct AutoBackOutcome {
    std::string question;    // non-empty: ask this with the button "Replace"
    std::string message;     // non-empty: show this
    int changes = 0;
};
AutoBackOutcome autoBackOn(Json& book, const Json& profiles, const Json& index, bool confirmed);

// The one-time migration: every distinct author name of the library without
// a profile becomes one. Returns the new list.
Json migrateProfiles(const Json& profiles, const Json& index);

// "<N page(s)>" and other counted words of the messages here.
std::string countText(std::size_t n, std::string_view one, std::string_view many);

}  // namespace orvelle::publish
