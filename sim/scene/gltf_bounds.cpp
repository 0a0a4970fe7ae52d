// The streaming look over a model's JSON (nlohmann's SAX interface: no document is built).
#include "sim/scene/gltf_bounds.h"

#include <string.h>

#include <nlohmann/json.hpp>

#include "sim/scene/gltf_scene.h"

namespace {

// The arrays of elements at the top of a model whose fields are checked.
enum Kind : uint8_t { K_NODE, K_SCENE, K_BUFFER, K_VIEW, K_ACCESSOR, K_IMAGE, K_OTHER };
// Indexed by Kind, so the order must match the enum. Element puts the word in front of an index,
// as in "accessor 3"; a node's message is built in Finish instead.
const char *const kKindNames[] = {"node", "scene", "buffer", "buffer view", "accessor", "image", "element"};

// What a value must be where it stands.
enum Expect : uint8_t {
    E_ANY,        // anything (extras, extensions, fields the simulator does not read)
    E_LIST,       // an array of elements of a kind
    E_ITEM,       // an element of a kind: an object
    E_INDEX,      // an index: a whole number from 0 to 2^31-1
    E_BYTES,      // a byte offset, length, stride or count: a whole number within the file limit
    E_STRING,
    E_BOOL,
    E_NUMBER,
    E_INDICES,    // an array of indices
    E_NUMBERS,    // an array of numbers
    E_SPARSE,     // an accessor's sparse object
    E_SPARSE_PART // its indices or values object
};

// One open object or array.
struct Frame {
    Expect what;              // the expectation it met (E_ANY: unchecked inside)
    Kind kind;                // the element kind it belongs to
    bool is_array;
    uint64_t item;            // index of the element it belongs to
    uint64_t next;            // next entry's index, for arrays
    std::string field;        // the field it is, for messages ("sparse.indices")
    std::string key;          // the key just read, for objects
};

// A rule applies when both the kind and the key match, so the same key in an element of another
// kind is not judged by it.
struct FieldRule {
    Kind kind;
    const char *key;
    Expect what;
};

// Only fields that are present are checked, and only for type and range. A key without a row here
// is accepted whatever it holds. Whether an index names an existing element is settled after the
// build, by checks such as CheckBuffers and CheckScenes.
const FieldRule kFields[] = {
    {K_NODE, "name", E_STRING},         {K_NODE, "children", E_INDICES},
    {K_NODE, "translation", E_NUMBERS}, {K_NODE, "rotation", E_NUMBERS},
    {K_NODE, "scale", E_NUMBERS},       {K_NODE, "matrix", E_NUMBERS},
    {K_NODE, "weights", E_NUMBERS},     {K_NODE, "mesh", E_INDEX},
    {K_NODE, "camera", E_INDEX},        {K_NODE, "skin", E_INDEX},
    {K_SCENE, "nodes", E_INDICES},      {K_SCENE, "name", E_STRING},
    {K_BUFFER, "uri", E_STRING},        {K_BUFFER, "byteLength", E_BYTES},
    {K_BUFFER, "name", E_STRING},       {K_VIEW, "buffer", E_INDEX},
    {K_VIEW, "byteOffset", E_BYTES},    {K_VIEW, "byteLength", E_BYTES},
    {K_VIEW, "byteStride", E_BYTES},    {K_VIEW, "target", E_INDEX},
    {K_ACCESSOR, "bufferView", E_INDEX}, {K_ACCESSOR, "byteOffset", E_BYTES},
    {K_ACCESSOR, "count", E_BYTES},     {K_ACCESSOR, "componentType", E_INDEX},
    {K_ACCESSOR, "type", E_STRING},     {K_ACCESSOR, "normalized", E_BOOL},
    {K_ACCESSOR, "sparse", E_SPARSE},   {K_ACCESSOR, "min", E_NUMBERS},
    {K_ACCESSOR, "max", E_NUMBERS},     {K_IMAGE, "uri", E_STRING},
    {K_IMAGE, "bufferView", E_INDEX},   {K_IMAGE, "mimeType", E_STRING},
};

// A key at the top of the model whose value must be an array of objects, and the kind its entries
// get.
struct ListRule {
    const char *key;
    Kind kind;
};

// Entries marked K_OTHER are counted against the element limit and must be objects, but nothing
// inside them is checked. A top-level key that is not listed may hold anything, except "scene",
// which Place handles itself.
const ListRule kLists[] = {
    {"nodes", K_NODE},      {"scenes", K_SCENE},  {"buffers", K_BUFFER}, {"bufferViews", K_VIEW},
    {"accessors", K_ACCESSOR}, {"images", K_IMAGE}, {"meshes", K_OTHER}, {"materials", K_OTHER},
    {"textures", K_OTHER},  {"samplers", K_OTHER}, {"skins", K_OTHER},  {"cameras", K_OTHER},
    {"animations", K_OTHER},
};

// The wording completes "that is not ..." in the messages Arrive builds, so each phrase must read
// on from there.
std::string DescribeExpect(Expect what) {
    switch (what) {
        case E_LIST: return "an array of objects";
        case E_ITEM: return "an object";
        case E_INDEX: return "an index (a whole number from 0 to 2147483647)";
        case E_BYTES:
            return "a whole number of at most " + std::to_string(GLTF_MAX_FILE_BYTES) + " (no size in a model is larger)";
        case E_STRING: return "a string";
        case E_BOOL: return "true or false";
        case E_NUMBER: return "a number";
        case E_INDICES: return "an array of indices";
        case E_NUMBERS: return "an array of numbers";
        case E_SPARSE:
        case E_SPARSE_PART: return "an object";
        default: return "a value";
    }
}

// The SAX handler: checks each value against what its place expects.
class Outliner : public nlohmann::json_sax<nlohmann::json> {
public:
    // The outline is borrowed and filled while the parse runs, so it must outlive the handler.
    explicit Outliner(GltfOutline *out) : out_(out) {}

    std::string error;

    bool null() override { return Scalar(S_NULL, 0, 0.0, nullptr); }
    bool boolean(bool) override { return Scalar(S_BOOL, 0, 0.0, nullptr); }
    // A negative number gets a type of its own because it may stand in a list of numbers but never
    // as an index or a byte count: -1 is fine in "translation" and refused for "mesh".
    bool number_integer(number_integer_t v) override {
        return v >= 0 ? Scalar(S_UINT, uint64_t(v), 0.0, nullptr) : Scalar(S_NEGATIVE, 0, double(v), nullptr);
    }
    bool number_unsigned(number_unsigned_t v) override { return Scalar(S_UINT, v, 0.0, nullptr); }
    // A number written with a fraction or exponent arrives here, so 3.0 is refused where an index
    // is expected although its value is whole.
    bool number_float(number_float_t v, const string_t &) override { return Scalar(S_REAL, 0, v, nullptr); }
    bool string(string_t &v) override { return Scalar(S_STRING, 0, 0.0, &v); }
    // JSON text has no binary values; the override exists because the interface demands it.
    bool binary(binary_t &) override { return Scalar(S_NULL, 0, 0.0, nullptr); }
    bool start_object(std::size_t) override { return Open(false); }
    bool start_array(std::size_t) override { return Open(true); }
    bool key(string_t &k) override {
        // The key stays in the object's frame until its value arrives, when Place reads it. A key
        // only comes inside an open object, so the stack is not empty here.
        stack_.back().key = k;
        return true;
    }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t position, const std::string &, const nlohmann::detail::exception &e) override {
        // A node fault already held lies earlier in the text than the syntax error, so it is the
        // one reported.
        if (!Finish()) return false;
        const std::string what = e.what();
        // The library's message opens with a bracketed exception tag; what follows "] " is kept,
        // up to 200 bytes.
        const size_t cut = what.find("] ");
        error = "not valid JSON at byte " + std::to_string(position) + ": " +
                (cut == std::string::npos ? what : what.substr(cut + 2)).substr(0, 200);
        return false;
    }

    // Reports a fault held back until its node's name was read; false when there was one.
    bool Finish() {
        if (pending_.empty()) return true;
        error = "node " + std::to_string(pending_node_) + " (\"" + pending_name_ + "\") " + pending_;
        pending_.clear();
        return false;
    }

private:
    enum Scalar_ : uint8_t { S_NULL, S_BOOL, S_UINT, S_NEGATIVE, S_REAL, S_STRING, S_OPEN_OBJECT, S_OPEN_ARRAY };

    // What the next value must be, from the frame it goes into; kind, item and field of it.
    Expect Place(Kind *kind, uint64_t *item, std::string *field) const {
        *kind = K_OTHER;
        *item = 0;
        field->clear();
        // The root is not judged here: a root that is a number or an array passes and leaves the
        // outline empty.
        if (stack_.empty()) return E_ANY;
        const Frame &top = stack_.back();
        *kind = top.kind;
        *item = top.item;
        switch (top.what) {
            case E_ANY:
                // With one open frame the key belongs to the model's root object. Any deeper E_ANY
                // frame passes E_ANY on to everything below it, so a "nodes" key inside extras is
                // not taken for the node list.
                if (stack_.size() != 1) return E_ANY;
                *field = top.key;
                if (top.key == "scene") return E_INDEX;
                for (const ListRule &l : kLists)
                    if (top.key == l.key) return *kind = l.kind, E_LIST;
                return E_ANY;
            // The entry's index comes from the list's running count; the frames opened inside the
            // entry then inherit it as their item.
            case E_LIST: *item = top.next; return E_ITEM;
            case E_ITEM:
                *field = top.key;
                for (const FieldRule &f : kFields)
                    if (f.kind == top.kind && top.key == f.key) return f.what;
                return E_ANY;
            case E_INDICES: *field = top.field; return E_INDEX;
            case E_NUMBERS: *field = top.field; return E_NUMBER;
            case E_SPARSE:
                *field = "sparse." + top.key;
                if (top.key == "count") return E_BYTES;
                if (top.key == "indices" || top.key == "values") return E_SPARSE_PART;
                return E_ANY;
            // Field names grow with the nesting: "sparse", then "sparse.indices", then
            // "sparse.indices.bufferView", which is what a message shows.
            case E_SPARSE_PART:
                *field = top.field + "." + top.key;
                if (top.key == "bufferView") return E_INDEX;
                if (top.key == "byteOffset") return E_BYTES;
                if (top.key == "componentType") return E_INDEX;
                return E_ANY;
            default: return E_ANY;
        }
    }

    // Whether a value of type s (and its number) meets what.
    static bool Meets(Expect what, Scalar_ s, uint64_t u) {
        switch (what) {
            case E_ANY: return true;
            case E_LIST:
            case E_INDICES:
            case E_NUMBERS: return s == S_OPEN_ARRAY;
            case E_ITEM:
            case E_SPARSE:
            case E_SPARSE_PART: return s == S_OPEN_OBJECT;
            case E_INDEX: return s == S_UINT && u <= 0x7FFFFFFFu;
            case E_BYTES: return s == S_UINT && u <= uint64_t(GLTF_MAX_FILE_BYTES);
            case E_STRING: return s == S_STRING;
            case E_BOOL: return s == S_BOOL;
            case E_NUMBER: return s == S_UINT || s == S_NEGATIVE || s == S_REAL;
        }
        return false;
    }

    // A value arrives: counted, checked against its place, a URI kept.
    bool Arrive(Scalar_ s, uint64_t u, const std::string *text, Expect *placed, Kind *kind, uint64_t *item,
                std::string *field) {
        // Keys are not counted, only values. The count rises before the test, so exactly 1048576
        // values pass and the next one stops the parse.
        if (++values_ > GLTF_MAX_VALUES)
            return Fail("holds more than " + std::to_string(GLTF_MAX_VALUES) + " JSON values, the limit");
        *placed = Place(kind, item, field);
        if (*placed == E_ITEM) {
            const uint64_t limit = *kind == K_NODE ? GLTF_MAX_NODE_COUNT : GLTF_MAX_ELEMENTS;
            // Indices start at 0, so with a limit of 20000 the node with index 19999 passes and
            // index 20000 is refused.
            if (*item >= limit)
                return Fail("has more than " + std::to_string(limit) + " entries in \"" + stack_.back().field +
                            "\", the limit");
            // The name is cleared at the start of each node so that an unnamed node is not
            // reported under the name of the one before it.
            if (*kind == K_NODE) {
                out_->node_count = *item + 1;
                pending_name_.clear();
            }
        }
        if (!Meets(*placed, s, u)) {
            const std::string what = "has the field \"" + *field + "\" that is not " + DescribeExpect(*placed);
            // A misplaced entry or a bad top-level field has no element to blame, so the message
            // speaks of the model and the parse stops at once.
            if (*placed == E_ITEM || stack_.size() <= 1)
                return Fail((*placed == E_ITEM ? "has an entry " + std::to_string(*item) + " in \"" + *field +
                                                     "\" that is not an object"
                                               : what));
            return Element(*kind, *item, what);
        }
        if (text && *placed == E_STRING && *field == "uri" && (*kind == K_BUFFER || *kind == K_IMAGE))
            out_->uris.push_back({*kind == K_IMAGE ? 1 : 0, int32_t(*item), *text});
        // Three open frames are the root, the "nodes" array and the node itself, so this is the
        // node's own name. It may come before or after the faulty field.
        if (text && *placed == E_STRING && *field == "name" && *kind == K_NODE && stack_.size() == 3)
            pending_name_ = text->substr(0, 200);
        return true;
    }

    // Step comes after Arrive because Arrive needs the array's count to still be this value's own
    // index.
    bool Scalar(Scalar_ s, uint64_t u, double, const std::string *text) {
        Expect placed;
        Kind kind;
        uint64_t item;
        std::string field;
        if (!Arrive(s, u, text, &placed, &kind, &item, &field)) return false;
        Step();
        return true;
    }

    // Depth is tested before the frame is pushed: 64 open objects and arrays are allowed, and a
    // 65th ends the parse.
    bool Open(bool is_array) {
        if (stack_.size() >= GLTF_MAX_DEPTH)
            return Fail("nests objects and arrays more than " + std::to_string(GLTF_MAX_DEPTH) + " deep, the limit");
        Expect placed;
        Kind kind;
        uint64_t item;
        std::string field;
        if (!Arrive(is_array ? S_OPEN_ARRAY : S_OPEN_OBJECT, 0, nullptr, &placed, &kind, &item, &field)) return false;
        // A value of the wrong type is looked inside no further.
        if (!pending_.empty() && !Meets(placed, is_array ? S_OPEN_ARRAY : S_OPEN_OBJECT, 0)) placed = E_ANY;
        if (stack_.empty()) placed = E_ANY;
        // No field rules exist for these kinds, so their contents are passed over.
        if (placed == E_ITEM && kind == K_OTHER) placed = E_ANY;
        stack_.push_back(Frame{placed, kind, is_array, item, 0, field, std::string()});
        return true;
    }

    // When a node closes, its name has been read if it has one, so a fault held for it is told now
    // and ends the parse. For {"mesh": -1, "name": "wing"} as the second node, the message starts
    // with: node 1 ("wing").
    bool Close() {
        const Frame done = stack_.back();
        stack_.pop_back();
        if (done.what == E_ITEM && done.kind == K_NODE && pending_node_ == done.item && !Finish()) return false;
        Step();
        return true;
    }

    // Moves the enclosing array on to its next entry.
    void Step() {
        if (!stack_.empty() && stack_.back().is_array) ++stack_.back().next;
    }

    // A held node fault takes precedence, since it was met first.
    bool Fail(const std::string &what) {
        if (!Finish()) return false;
        error = "the model " + what;
        return false;
    }

    // A fault in an element; a node's waits for the node's name.
    bool Element(Kind kind, uint64_t item, const std::string &what) {
        if (kind == K_NODE) {
            // Only the first fault of a node is kept. Returning true lets the parse run on to the
            // node's name.
            if (pending_.empty()) {
                pending_ = what;
                pending_node_ = item;
            }
            return true;
        }
        error = std::string(kKindNames[kind]) + " " + std::to_string(item) + " " + what;
        return false;
    }

    GltfOutline *out_;
    std::vector<Frame> stack_;
    uint64_t values_ = 0;
    std::string pending_;          // a node's fault, told once its name is known
    // The start value matches no node index, so Close finds nothing to tell until a fault is held.
    uint64_t pending_node_ = UINT64_MAX;
    std::string pending_name_;
};

// Little-endian, whatever the machine's byte order. Each byte is widened before its shift, so the
// top one cannot overflow a signed int.
uint32_t ReadU32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// The outline is reset first and filled as the parse goes, so after a false return it may hold
// part of the model's URIs. The error text is written only on failure.
bool OutlineGltfJson(const char *text, size_t size, GltfOutline *out, std::string *error) {
    *out = GltfOutline();
    Outliner outliner(out);
    // The parse is strict by default: anything but white space after the root value is a syntax
    // error.
    const bool ok = nlohmann::json::sax_parse(text, text + size, &outliner);
    if (ok && !outliner.Finish()) return *error = outliner.error, false;
    if (!ok) return *error = outliner.error.empty() ? std::string("not valid JSON") : outliner.error, false;
    return true;
}

// The JSON pointer leads into the caller's bytes and lasts only as long as they do. The leading
// "glTF" mark is not tested here; ReadGltfScene has compared it before.
bool SplitGlb(const unsigned char *bytes, size_t size, const char **json, size_t *json_size,
              uint64_t *bin_size, std::string *error) {
    *bin_size = 0;
    // Twelve bytes of file header and eight of the first chunk's header; all the fixed reads below
    // stay within these 20.
    if (size < 20) return *error = "a binary model shorter than its headers", false;
    if (ReadU32(bytes + 4) != 2) return *error = "a binary model of version " + std::to_string(ReadU32(bytes + 4)) + ", not 2", false;
    const uint64_t length = ReadU32(bytes + 8);
    // From here on the stated length is the bound, not the size of the buffer; bytes beyond it are
    // ignored.
    if (length > size || length < 20)
        return *error = "a binary model whose header gives " + std::to_string(length) + " bytes; the file has " +
                        std::to_string(size), false;
    const uint64_t chunk = ReadU32(bytes + 12);
    if (ReadU32(bytes + 16) != 0x4E4F534Au) return *error = "a binary model whose first chunk is not JSON", false;
    // The sizes are held in 64 bits, so adding 20 to a 32-bit chunk size cannot wrap.
    if (chunk == 0 || 20 + chunk > length)
        return *error = "a binary model whose JSON chunk (" + std::to_string(chunk) + " bytes) reaches past its end", false;
    *json = reinterpret_cast<const char *>(bytes + 20);
    *json_size = size_t(chunk);
    // Chunks start on multiples of four: a JSON chunk of 5 bytes is rounded up to 8, which puts
    // the next header at byte 28.
    const uint64_t next = 20 + ((chunk + 3) & ~uint64_t(3));
    // Without room for another chunk header there is no binary chunk, and its size stays 0.
    if (next + 8 <= length) {
        const uint64_t bin = ReadU32(bytes + next);
        if (next + 8 + bin > length)
            return *error = "a binary model whose binary chunk (" + std::to_string(bin) + " bytes) reaches past its end", false;
        // A second chunk of another type must still fit, but it is not counted. The size reported
        // here is taken off the byte budget for named files in AllowNamedFiles.
        if (ReadU32(bytes + next + 4) == 0x004E4942u) *bin_size = bin;
    }
    return true;
}
