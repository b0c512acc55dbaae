/*
 * Opens a package as a workbook and keeps an index of its sheets and related parts beside the
 * workbook's XML tree. Loading follows the package relationships to the main part, then that
 * part's own relationships to the sheets, styles, shared strings and calculation chain. Later
 * edits change the tree, relationships and content types inside the package and mark the workbook
 * part as changed; write() then hands the package to a file descriptor. Methods that add sheets or
 * drop the chain also update the index, so that both views stay in step.
 */
#include "xlsx/Workbook.h"

#include "xlsx/CaseFold.h"
#include "xlsx/ContentTypes.h"
#include "xlsx/Error.h"
#include "xlsx/NewParts.h"
#include "xlsx/NewSheet.h"
#include "xlsx/Relationships.h"
#include "xlsx/Styles.h"
#include "xlsx/XmlDom.h"
#include "xlsx/XmlText.h"

#include <algorithm>
#include <set>
#include <span>

namespace xlsx {
namespace {

bool isSpreadsheetMain(std::string_view type) {
    // Workbooks, templates and macro-enabled workbooks share the same main part structure.
    return type == "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml" ||
           type ==
               "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml" ||
           type == "application/vnd.ms-excel.sheet.macroEnabled.main+xml" ||
           type == "application/vnd.ms-excel.template.macroEnabled.main+xml";
}

// Elements of a workbook that the schema places after calcPr, in order.
constexpr std::string_view kAfterCalcPr[] = {
    "oleSize",       "customWorkbookViews", "pivotCaches",       "smartTagPr", "smartTagTypes",
    "webPublishing", "fileRecoveryPr",      "webPublishObjects", "extLst"};
// Those that come after pivotCaches.
constexpr std::span<const std::string_view> kAfterPivotCaches{kAfterCalcPr + 3,
                                                              std::end(kAfterCalcPr)};

// The highest cacheId of any pivot cache listed in the tree, extensions included.
int64_t highestCacheId(const pugi::xml_node& node) {
    // Starting from 0 makes the first cache of a workbook get id 1.
    int64_t highest = 0;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        if (localName(child) == "pivotCache")
            highest = std::max(highest, parseInteger(child.attribute("cacheId").value()));
        // Recursion reaches pivot caches nested at any depth, such as those under extLst.
        highest = std::max(highest, highestCacheId(child));
    }
    return highest;
}

// The name of the attribute that holds a relationship id on a new element ("r:id"): the prefix
// its ancestors bind to the relationships namespace, or one bound on the element itself.
std::string relationshipAttribute(pugi::xml_node& element) {
    // Prefixes already bound by a nearer ancestor. An outer binding of the same prefix is not in
    // force at the element and must not be used.
    std::set<std::string> shadowed;
    for (pugi::xml_node node = element.parent(); node; node = node.parent()) {
        for (const pugi::xml_attribute& a : node.attributes()) {
            const std::string_view name = a.name();
            if (name.substr(0, 6) != "xmlns:")
                continue;
            const std::string prefix(name.substr(6));
            const std::string_view uri = a.value();
            // Either form of the relationships namespace will do, and the prefix need not be "r":
            // xmlns:rel bound to it gives "rel:id".
            if (!shadowed.count(prefix) &&
                (uri == kRelationshipNamespace || uri == kStrictRelationshipNamespace))
                return prefix + ":id";
            // Recorded whatever the URI, because a nearer binding to another namespace hides the
            // outer one too.
            shadowed.insert(prefix);
        }
    }
    // The declaration sits on the new element alone, so a different meaning of "r" further out
    // stays as it is for the other elements.
    element.append_attribute("xmlns:r").set_value(std::string(kRelationshipNamespace).c_str());
    return "r:id";
}

// A new child of `root` named `local`, placed before the first child named in `followers`.
pugi::xml_node insertChild(pugi::xml_node& root, std::string_view local,
                           std::span<const std::string_view> followers) {
    // A root written as x:workbook gets x:calcPr, which keeps the new element in the same
    // namespace.
    const std::string qualified = qualifiedLike(root, local);
    // The followers are in schema order, so the first one present is the nearest element that must
    // come after the new one.
    for (std::string_view name : followers)
        if (const pugi::xml_node before = childNamed(root, name))
            return root.insert_child_before(qualified.c_str(), before);
    return root.append_child(qualified.c_str());
}

} // namespace

// Defined here, where Styles is a complete type; the header only declares it, and unique_ptr needs
// the full type to delete it.
Workbook::~Workbook() = default;

std::unique_ptr<Workbook> Workbook::open(int fd) {
    // The constructor is private, which rules out make_unique. If load() throws, the unique_ptr
    // frees the half-loaded workbook.
    std::unique_ptr<Workbook> workbook(new Workbook());
    workbook->package_ = Package::open(fd);
    workbook->load();
    return workbook;
}

// The checks run from the outside in, and each step relies on the one before: the content types
// part, the main part's name, its content type, then its root element.
void Workbook::load() {
    if (!package_->contains(ContentTypes::kPart))
        throw Error("文件不是 xlsx 工作簿（缺少内容类型清单）。");
    // The empty source name stands for the package itself, whose relationships name the main part.
    const std::vector<Relationship> documents =
        Relationships(*package_, "").ofKind("officeDocument");
    if (documents.empty() || !package_->contains(documents.front().part))
        throw Error("文件不是 xlsx 工作簿（找不到工作簿部件）。");
    workbookPart_ = documents.front().part;
    if (!isSpreadsheetMain(ContentTypes(*package_).typeOf(workbookPart_)))
        throw Error("文件不是 xlsx 工作簿。");

    const pugi::xml_node root = workbookXml().document_element();
    if (localName(root) != "workbook")
        throw Error("文件不是 xlsx 工作簿。");
    date1904_ = xmlTrue(childNamed(root, "workbookPr").attribute("date1904").value());

    const std::vector<Relationship> related = Relationships(*package_, workbookPart_).all();
    // The pointers returned lead into `related`, which must stay unchanged while they are in use.
    auto byId = [&related](std::string_view id) -> const Relationship* {
        for (const Relationship& r : related)
            if (r.id == id)
                return &r;
        return nullptr;
    };
    for (const Relationship& r : related) {
        const std::string_view kind = relationshipKind(r.type);
        // An external target is not a part of this package, so it can't serve as one of the
        // related parts.
        if (r.external)
            continue;
        // The first relationship of each kind wins; later ones of the same kind are ignored.
        if (kind == "sharedStrings" && sharedStringsPart_.empty())
            sharedStringsPart_ = r.part;
        else if (kind == "styles" && stylesPart_.empty())
            stylesPart_ = r.part;
        else if (kind == "calcChain" && calcChainPart_.empty())
            calcChainPart_ = r.part;
    }

    for (const pugi::xml_node& s : childrenNamed(childNamed(root, "sheets"), "sheet")) {
        SheetInfo sheet;
        sheet.name = s.attribute("name").value();
        sheet.sheetId = s.attribute("sheetId").value();
        sheet.relationshipId = prefixedAttribute(s, "id").value();
        // A sheet whose relationship is missing or external is still listed, with an empty part
        // and kind Other, so that sheets_ keeps the workbook's order and count.
        if (const Relationship* r = byId(sheet.relationshipId); r != nullptr && !r->external) {
            sheet.part = r->part;
            const std::string_view kind = relationshipKind(r->type);
            sheet.kind = kind == "worksheet"    ? SheetKind::Worksheet
                         : kind == "chartsheet" ? SheetKind::Chartsheet
                                                : SheetKind::Other;
        }
        sheets_.push_back(std::move(sheet));
    }
}

const SheetInfo* Workbook::findSheet(std::string_view name) const {
    // Exact matches go first, so if two names differ only in case, each can still be found by its
    // own spelling.
    for (const SheetInfo& sheet : sheets_)
        if (sheet.name == name)
            return &sheet;
    const std::string folded = foldCase(name);
    for (const SheetInfo& sheet : sheets_)
        if (foldCase(sheet.name) == folded)
            return &sheet;
    return nullptr;
}

const Styles& Workbook::styles() {
    if (!styles_)
        styles_ = std::make_unique<Styles>(Styles::load(*package_, stylesPart_));
    return *styles_;
}

pugi::xml_document& Workbook::workbookXml() {
    return package_->xml(workbookPart_);
}

void Workbook::markWorkbookChanged() {
    package_->markChanged(workbookPart_);
}

void Workbook::requestFullCalculation() {
    pugi::xml_node root = workbookXml().document_element();
    pugi::xml_node calcPr = childNamed(root, "calcPr");
    // Only a missing calcPr is created; an existing one keeps its other attributes.
    if (!calcPr)
        calcPr = insertChild(root, "calcPr", kAfterCalcPr);
    for (const char* name : {"fullCalcOnLoad", "forceFullCalc"}) {
        pugi::xml_attribute a = calcPr.attribute(name);
        if (!a)
            a = calcPr.append_attribute(name);
        a.set_value("1");
    }
    markWorkbookChanged();
}

// Does nothing when no chain is known, so repeated calls are harmless.
void Workbook::dropCalculationChain() {
    if (calcChainPart_.empty())
        return;
    Relationships relationships(*package_, workbookPart_);
    for (const Relationship& r : relationships.ofKind("calcChain"))
        relationships.remove(r.id);
    ContentTypes(*package_).removeOverride(calcChainPart_);
    package_->remove(calcChainPart_);
    // Cleared last, since the steps above still need the name.
    calcChainPart_.clear();
}

// The part and its relationship come first because the sheet element has to carry the relationship
// id. The name is stored as given, without a comparison with the existing ones.
SheetInfo Workbook::addWorksheet(const std::string& name) {
    SheetInfo sheet;
    sheet.name = name;
    sheet.kind = SheetKind::Worksheet;
    sheet.part = unusedPartName(*package_, folderOf(workbookPart_) + "worksheets/sheet", ".xml");
    sheet.relationshipId =
        addRelatedPart(*package_, workbookPart_, sheet.part, "worksheet",
                       spreadsheetContentType("worksheet"), worksheetXml({}, {}));

    pugi::xml_node root = workbookXml().document_element();
    pugi::xml_node sheets = childNamed(root, "sheets");
    // The new id is one above the highest in use, and gaps are not filled: 1, 2 and 5 give 6.
    int64_t highestId = 0;
    for (const pugi::xml_node& s : childrenNamed(sheets, "sheet"))
        highestId = std::max(highestId, parseInteger(s.attribute("sheetId").value()));
    sheet.sheetId = std::to_string(highestId + 1);
    pugi::xml_node added = sheets.append_child(qualifiedLike(sheets, "sheet").c_str());
    added.append_attribute("name").set_value(name.c_str());
    added.append_attribute("sheetId").set_value(sheet.sheetId.c_str());
    // Must follow append_child(), since the prefix is looked up through the element's ancestors.
    const std::string id = relationshipAttribute(added);
    added.append_attribute(id.c_str()).set_value(sheet.relationshipId.c_str());
    markWorkbookChanged();

    // This may reallocate the vector, so the caller gets a copy and not a reference.
    sheets_.push_back(sheet);
    return sheet;
}

int64_t Workbook::addPivotCache(const std::string& relationshipId) {
    pugi::xml_node root = workbookXml().document_element();
    // The search covers the whole tree, since caches in extensions count too: ids 1 and 3 in the
    // main list and 7 in an extension give 8.
    const int64_t cacheId = highestCacheId(root) + 1;
    pugi::xml_node caches = childNamed(root, "pivotCaches");
    // The followers here start at smartTagPr, the entry right after pivotCaches in the schema
    // order.
    if (!caches)
        caches = insertChild(root, "pivotCaches", kAfterPivotCaches);
    pugi::xml_node cache = caches.append_child(qualifiedLike(caches, "pivotCache").c_str());
    cache.append_attribute("cacheId").set_value(std::to_string(cacheId).c_str());
    const std::string id = relationshipAttribute(cache);
    cache.append_attribute(id.c_str()).set_value(relationshipId.c_str());
    markWorkbookChanged();
    return cacheId;
}

void Workbook::write(int fd) {
    package_->write(fd);
}

} // namespace xlsx
