#include "xlsx/Workbook.h"

#include "xlsx/CaseFold.h"
#include "xlsx/ContentTypes.h"
#include "xlsx/Error.h"
#include "xlsx/Relationships.h"
#include "xlsx/Styles.h"
#include "xlsx/XmlDom.h"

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

} // namespace

Workbook::~Workbook() = default;

std::unique_ptr<Workbook> Workbook::open(int fd) {
    std::unique_ptr<Workbook> workbook(new Workbook());
    workbook->package_ = Package::open(fd);
    workbook->load();
    return workbook;
}

void Workbook::load() {
    if (!package_->contains(ContentTypes::kPart))
        throw Error("文件不是 xlsx 工作簿（缺少内容类型清单）。");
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
    auto byId = [&related](std::string_view id) -> const Relationship* {
        for (const Relationship& r : related)
            if (r.id == id)
                return &r;
        return nullptr;
    };
    for (const Relationship& r : related) {
        const std::string_view kind = relationshipKind(r.type);
        if (r.external)
            continue;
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
    if (!calcPr) {
        pugi::xml_node before;
        for (std::string_view name : kAfterCalcPr)
            if ((before = childNamed(root, name)))
                break;
        const std::string qualified = qualifiedLike(root, "calcPr");
        calcPr = before ? root.insert_child_before(qualified.c_str(), before)
                        : root.append_child(qualified.c_str());
    }
    for (const char* name : {"fullCalcOnLoad", "forceFullCalc"}) {
        pugi::xml_attribute a = calcPr.attribute(name);
        if (!a)
            a = calcPr.append_attribute(name);
        a.set_value("1");
    }
    markWorkbookChanged();
}

void Workbook::dropCalculationChain() {
    if (calcChainPart_.empty())
        return;
    Relationships relationships(*package_, workbookPart_);
    for (const Relationship& r : relationships.ofKind("calcChain"))
        relationships.remove(r.id);
    ContentTypes(*package_).removeOverride(calcChainPart_);
    package_->remove(calcChainPart_);
    calcChainPart_.clear();
}

void Workbook::write(int fd) {
    package_->write(fd);
}

} // namespace xlsx
