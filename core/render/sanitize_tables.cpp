// The fixed lists behind safeHTML. They are DOMPurify's (3.5) HTML profile
// with our forbidden tags and attributes taken out and our extra attributes
// added, so content cleaned here keeps exactly the markup the page's
// DOMPurify setup would keep. The differential test runs the real library
// over a corpus whenever node and the test packages are installed.
#include "core/render/sanitize_tables.h"

#include <algorithm>
#include <array>

namespace orvelle::render::detail {
namespace {

// Elements kept: the HTML allow-list minus style, form, input, button,
// textarea, select, option, dialog, template, slot, video, audio, source,
// track and picture.
constexpr std::array ALLOWED_TAGS = std::to_array<std::string_view>({
    "a", "abbr", "acronym", "address", "area", "article", "aside", "b", "bdi", "bdo", "big",
    "blink", "blockquote", "body", "br", "canvas", "caption", "center", "cite", "code", "col",
    "colgroup", "content", "data", "datalist", "dd", "decorator", "del", "details", "dfn", "dir",
    "div", "dl", "dt", "element", "em", "fieldset", "figcaption", "figure", "font", "footer", "h1",
    "h2", "h3", "h4", "h5", "h6", "head", "header", "hgroup", "hr", "html", "i", "img", "ins",
    "kbd", "label", "legend", "li", "main", "map", "mark", "marquee", "menu", "menuitem", "meter",
    "nav", "nobr", "ol", "optgroup", "output", "p", "pre", "progress", "q", "rp", "rt", "ruby", "s",
    "samp", "search", "section", "shadow", "small", "spacer", "span", "strike", "strong", "sub",
    "summary", "sup", "table", "tbody", "td", "tfoot", "th", "thead", "time", "tr", "tt", "u", "ul",
    "var", "wbr",
});

// Attributes kept (subject to the value checks): the HTML allow-list minus
// srcset, action, formaction, ping, background, poster, target and usemap,
// plus contenteditable, colspan, rowspan and spellcheck.
constexpr std::array ALLOWED_ATTRS = std::to_array<std::string_view>({
    "accept", "align", "alt", "autocapitalize", "autocomplete", "autopictureinpicture", "autoplay",
    "bgcolor", "border", "capture", "cellpadding", "cellspacing", "checked", "cite", "class",
    "clear", "color", "cols", "colspan", "command", "commandfor", "contenteditable", "controls",
    "controlslist", "coords", "crossorigin", "datetime", "decoding", "default", "dir", "disabled",
    "disablepictureinpicture", "disableremoteplayback", "download", "draggable", "enctype",
    "enterkeyhint", "exportparts", "face", "for", "headers", "height", "hidden", "high", "href",
    "hreflang", "id", "inert", "inputmode", "integrity", "ismap", "kind", "label", "lang", "list",
    "loading", "loop", "low", "max", "maxlength", "media", "method", "min", "minlength", "multiple",
    "muted", "name", "nonce", "noshade", "novalidate", "nowrap", "open", "optimum", "part",
    "pattern", "placeholder", "playsinline", "popover", "popovertarget", "popovertargetaction",
    "preload", "pubdate", "radiogroup", "readonly", "rel", "required", "rev", "reversed", "role",
    "rows", "rowspan", "scope", "selected", "shape", "size", "sizes", "slot", "span", "spellcheck",
    "src", "srclang", "start", "step", "style", "summary", "tabindex", "title", "translate", "type",
    "valign", "value", "width", "wrap", "xmlns",
});

// Elements removed together with everything inside them; any other element
// that is not allowed is replaced by its content.
constexpr std::array FORBID_CONTENTS = std::to_array<std::string_view>({
    "annotation-xml", "audio", "colgroup", "desc", "foreignobject", "head", "iframe", "math", "mi",
    "mn", "mo", "ms", "mtext", "noembed", "noframes", "noscript", "plaintext", "script",
    "selectedcontent", "style", "svg", "template", "thead", "title", "video", "xmp",
});

// Property names of an HTML document and of a form element. An id or name
// with one of these values could shadow the property (DOM clobbering) once
// the markup is in the web view, so such ids and names are dropped. The list
// is the one a standards DOM exposes; the differential test compares it with
// the oracle's DOM.
constexpr std::array DOM_PROPERTY_NAMES = std::to_array<std::string_view>({
    "ATTRIBUTE_NODE", "CDATA_SECTION_NODE", "COMMENT_NODE", "DOCUMENT_FRAGMENT_NODE",
    "DOCUMENT_NODE", "DOCUMENT_POSITION_CONTAINED_BY", "DOCUMENT_POSITION_CONTAINS",
    "DOCUMENT_POSITION_DISCONNECTED", "DOCUMENT_POSITION_FOLLOWING",
    "DOCUMENT_POSITION_IMPLEMENTATION_SPECIFIC", "DOCUMENT_POSITION_PRECEDING",
    "DOCUMENT_TYPE_NODE", "ELEMENT_NODE", "ENTITY_NODE", "ENTITY_REFERENCE_NODE", "NOTATION_NODE",
    "PROCESSING_INSTRUCTION_NODE", "TEXT_NODE", "URL", "__defineGetter__", "__defineSetter__",
    "__lookupGetter__", "__lookupSetter__", "__proto__", "acceptCharset", "accessKey", "action",
    "activeElement", "addEventListener", "adoptNode", "after", "anchors", "append", "appendChild",
    "applets", "ariaAtomic", "ariaAutoComplete", "ariaBusy", "ariaChecked", "ariaColCount",
    "ariaColIndex", "ariaColIndexText", "ariaColSpan", "ariaCurrent", "ariaDescription",
    "ariaDisabled", "ariaExpanded", "ariaHasPopup", "ariaHidden", "ariaInvalid", "ariaKeyShortcuts",
    "ariaLabel", "ariaLevel", "ariaLive", "ariaModal", "ariaMultiLine", "ariaMultiSelectable",
    "ariaOrientation", "ariaPlaceholder", "ariaPosInSet", "ariaPressed", "ariaReadOnly",
    "ariaRelevant", "ariaRequired", "ariaRoleDescription", "ariaRowCount", "ariaRowIndex",
    "ariaRowIndexText", "ariaRowSpan", "ariaSelected", "ariaSetSize", "ariaSort", "ariaValueMax",
    "ariaValueMin", "ariaValueNow", "ariaValueText", "assignedSlot", "attachInternals",
    "attachShadow", "attributes", "baseURI", "before", "blur", "body", "captureEvents",
    "characterSet", "charset", "checkValidity", "childElementCount", "childNodes", "children",
    "classList", "className", "clear", "click", "clientHeight", "clientLeft", "clientTop",
    "clientWidth", "cloneNode", "close", "closest", "compareDocumentPosition", "compatMode",
    "constructor", "contains", "contentType", "cookie", "createAttribute", "createAttributeNS",
    "createCDATASection", "createComment", "createDocumentFragment", "createElement",
    "createElementNS", "createEvent", "createExpression", "createNSResolver", "createNodeIterator",
    "createProcessingInstruction", "createRange", "createTextNode", "createTreeWalker",
    "currentScript", "dataset", "defaultView", "dir", "dispatchEvent", "doctype", "documentElement",
    "documentURI", "draggable", "elements", "embeds", "enctype", "evaluate", "firstChild",
    "firstElementChild", "focus", "forms", "getAttribute", "getAttributeNS", "getAttributeNames",
    "getAttributeNode", "getAttributeNodeNS", "getBoundingClientRect", "getClientRects",
    "getElementById", "getElementsByClassName", "getElementsByName", "getElementsByTagName",
    "getElementsByTagNameNS", "getRootNode", "getSelection", "hasAttribute", "hasAttributeNS",
    "hasAttributes", "hasChildNodes", "hasFocus", "hasOwnProperty", "head", "hidden", "id",
    "images", "implementation", "importNode", "innerHTML", "inputEncoding", "insertAdjacentElement",
    "insertAdjacentHTML", "insertAdjacentText", "insertBefore", "isConnected", "isDefaultNamespace",
    "isEqualNode", "isPrototypeOf", "isSameNode", "lang", "lastChild", "lastElementChild",
    "lastModified", "length", "links", "localName", "location", "lookupNamespaceURI",
    "lookupPrefix", "matches", "method", "name", "namespaceURI", "nextElementSibling",
    "nextSibling", "noValidate", "nodeName", "nodeType", "nodeValue", "nonce", "normalize",
    "offsetHeight", "offsetLeft", "offsetParent", "offsetTop", "offsetWidth", "onabort",
    "onauxclick", "onbeforeinput", "onbeforematch", "onbeforetoggle", "onblur", "oncancel",
    "oncanplay", "oncanplaythrough", "onchange", "onclick", "onclose", "oncontextlost",
    "oncontextmenu", "oncontextrestored", "oncopy", "oncuechange", "oncut", "ondblclick", "ondrag",
    "ondragend", "ondragenter", "ondragleave", "ondragover", "ondragstart", "ondrop",
    "ondurationchange", "onemptied", "onended", "onerror", "onfocus", "onformdata", "oninput",
    "oninvalid", "onkeydown", "onkeypress", "onkeyup", "onload", "onloadeddata", "onloadedmetadata",
    "onloadstart", "onmousedown", "onmouseenter", "onmouseleave", "onmousemove", "onmouseout",
    "onmouseover", "onmouseup", "onpaste", "onpause", "onplay", "onplaying", "onprogress",
    "onratechange", "onreadystatechange", "onreset", "onresize", "onscroll", "onscrollend",
    "onsecuritypolicyviolation", "onseeked", "onseeking", "onselect", "onslotchange", "onstalled",
    "onsubmit", "onsuspend", "ontimeupdate", "ontoggle", "ontouchcancel", "ontouchend",
    "ontouchmove", "ontouchstart", "onvisibilitychange", "onvolumechange", "onwaiting",
    "onwebkitanimationend", "onwebkitanimationiteration", "onwebkitanimationstart",
    "onwebkittransitionend", "onwheel", "open", "outerHTML", "ownerDocument", "parentElement",
    "parentNode", "plugins", "prefix", "prepend", "previousElementSibling", "previousSibling",
    "propertyIsEnumerable", "querySelector", "querySelectorAll", "readyState", "referrer",
    "releaseEvents", "remove", "removeAttribute", "removeAttributeNS", "removeAttributeNode",
    "removeChild", "removeEventListener", "replaceChild", "replaceChildren", "replaceWith",
    "reportValidity", "requestSubmit", "reset", "role", "scripts", "scrollHeight", "scrollLeft",
    "scrollTop", "scrollWidth", "setAttribute", "setAttributeNS", "setAttributeNode",
    "setAttributeNodeNS", "shadowRoot", "slot", "style", "styleSheets", "submit", "tabIndex",
    "tagName", "target", "textContent", "title", "toLocaleString", "toString", "toggleAttribute",
    "translate", "valueOf", "visibilityState", "webkitMatchesSelector", "write", "writeln",

});

// Checks at compile time that each neighbouring pair is strictly increasing, which proves order
// and uniqueness in one scan; for {"a", "b", "b"} the pair ("b", "b") trips it, so the list fails.
template <std::size_t N>
constexpr bool sortedUnique(const std::array<std::string_view, N>& list) {
    // True when a is equal to or greater than b. string_view compares bytes, so capitals sort
    // before the underscore and the underscore before lower case: "URL" < "__defineGetter__" ('U'
    // is 0x55, '_' is 0x5F) and "__proto__" < "acceptCharset" ('a' is 0x61), which is the order
    // DOM_PROPERTY_NAMES keeps.
    auto outOfOrder = [](std::string_view a, std::string_view b) { return !(a < b); };
    // adjacent_find gives end() when no pair trips the test, so an empty or one-entry list counts
    // as sorted.
    return std::adjacent_find(list.begin(), list.end(), outOfOrder) == list.end();
}
// inList relies on binary search, which on an unsorted list can miss a name that is present, so a
// tag or attribute would be refused, or a shadowing id let through, with no error at run time;
// this makes a misplaced new entry fail the build instead.
static_assert(sortedUnique(ALLOWED_TAGS) && sortedUnique(ALLOWED_ATTRS) && sortedUnique(FORBID_CONTENTS) &&
              sortedUnique(DOM_PROPERTY_NAMES), "lookup lists must stay sorted for binary search");

// Membership test shared by the four lookups below: O(log N) comparisons over a list the
// static_assert has proved sorted.
template <std::size_t N>
bool inList(const std::array<std::string_view, N>& list, std::string_view name) {
    // An exact, case-sensitive byte match: "Body" is not found even though "body" is, so each
    // caller decides the case of what it passes.
    return std::binary_search(list.begin(), list.end(), name);
}

}  // namespace

// judge lowers the element name before calling, so "DIV" and "div" get the same answer.
bool isAllowedTag(std::string_view lowerName) { return inList(ALLOWED_TAGS, lowerName); }
// isValidAttribute passes the lowered name and only reaches this after data-* and aria-* names
// have already been accepted, so those prefixes need no entries here; a listed name still has its
// value checked afterwards.
bool isAllowedAttribute(std::string_view lowerName) { return inList(ALLOWED_ATTRS, lowerName); }
// judge asks this only for tags that failed isAllowedTag, so "colgroup", "head" and "thead", which
// are on both lists, are kept rather than dropped; for any other tag a true result drops the
// element with its subtree and false unwraps it.
bool dropsContent(std::string_view lowerName) { return inList(FORBID_CONTENTS, lowerName); }
// Takes the attribute value as written, not lowered, because DOM property names are
// case-sensitive: an id of "URL" is refused while "url" passes this check.
bool isDomPropertyName(std::string_view value) { return inList(DOM_PROPERTY_NAMES, value); }

// The spans view the static arrays directly, in their sorted order, so they stay valid for the
// life of the program and cost no copy; they suit code that needs the whole list rather than a
// single lookup.
std::span<const std::string_view> allowedTags() { return ALLOWED_TAGS; }
// Holds only the fixed names; the data-* and aria-* names that isValidAttribute also accepts do
// not appear in it.
std::span<const std::string_view> allowedAttributes() { return ALLOWED_ATTRS; }
// Same sorted, case-sensitive list that isDomPropertyName searches.
std::span<const std::string_view> domPropertyNames() { return DOM_PROPERTY_NAMES; }

}  // namespace orvelle::render::detail
