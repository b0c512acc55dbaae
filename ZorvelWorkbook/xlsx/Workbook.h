#pragma once

#include "xlsx/Package.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

class Styles;

enum class SheetKind { Worksheet, Chartsheet, Other };

struct SheetInfo {
    std::string name;
    std::string sheetId;
    std::string relationshipId;
    std::string part; // the sheet's part name, resolved through the workbook's relationships
    SheetKind kind = SheetKind::Other;
};

// A workbook in an opened package: the sheets in workbook order and the parts the workbook
// relates to. Reading goes through the parts' streams; changes go into the package and are
// written by write().
class Workbook {
public:
    // Takes ownership of `fd`. Throws xlsx::Error when the package is no workbook.
    static std::unique_ptr<Workbook> open(int fd);
    ~Workbook();

    Package& package() { return *package_; }
    const std::string& workbookPart() const { return workbookPart_; }
    const std::vector<SheetInfo>& sheets() const { return sheets_; }
    // Sheet names compare without regard to letter case, as spreadsheet programs compare them.
    const SheetInfo* findSheet(std::string_view name) const;
    bool date1904() const { return date1904_; }
    // Related parts; empty text when the workbook has none.
    const std::string& sharedStringsPart() const { return sharedStringsPart_; }
    const std::string& stylesPart() const { return stylesPart_; }
    const std::string& calcChainPart() const { return calcChainPart_; }

    // Number formats of the cell styles, read on first use.
    const Styles& styles();

    // The workbook part as a tree; call markWorkbookChanged() after editing it.
    pugi::xml_document& workbookXml();
    void markWorkbookChanged();

    // Makes spreadsheet programs recalculate every formula when they open the file.
    void requestFullCalculation();
    // Removes the calculation chain (its part, relationship and content type): it lists formula
    // cells, and a chain that no longer matches the sheets makes spreadsheet programs repair the
    // file.
    void dropCalculationChain();

    // Adds an empty worksheet after the last sheet and returns it; its part may then be given
    // other bytes and relationships. References into sheets() do not survive the call.
    SheetInfo addWorksheet(const std::string& name);
    // Lists a pivot cache whose definition the workbook relates to by `relationshipId`, under a
    // cache id no other cache has; returns that id.
    int64_t addPivotCache(const std::string& relationshipId);

    void write(int fd);

private:
    Workbook() = default;
    void load();

    std::unique_ptr<Package> package_;
    std::string workbookPart_;
    std::vector<SheetInfo> sheets_;
    bool date1904_ = false;
    std::string sharedStringsPart_;
    std::string stylesPart_;
    std::string calcChainPart_;
    std::unique_ptr<Styles> styles_;
};

} // namespace xlsx
