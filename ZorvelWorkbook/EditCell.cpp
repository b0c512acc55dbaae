#include "Failure.h"
#include "Operations.h"

std::string editCell(xlsx::Workbook&, const xlsx::SheetInfo&, const Request&) {
    throw Failure("不支持此工作簿操作。");
}
