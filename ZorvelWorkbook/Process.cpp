/*
 * Turns the bytes of one request into one response. The input is decoded, the workbook opened, and
 * the operation chosen by its name; a comparison or a page read only fills the response, while the
 * other operations change the workbook in memory and then have it written to the output path.
 * Failures travel up as exceptions and become the response's error text at the outermost step.
 */
#include "Process.h"

#include "Compare.h"
#include "Failure.h"
#include "NewSheetOperations.h"
#include "Operations.h"
#include "OutputFile.h"
#include "WorkbookFile.h"
#include "xlsx/Error.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <unistd.h>

std::string readLimited(int fd, size_t limit) {
    // Grown as bytes arrive: a request is usually a few hundred bytes, and touching the whole
    // limit up front would cost more than reading it.
    std::string input;
    char chunk[16u << 10];
    while (input.size() < limit) {
        // Asking for no more than what is left keeps the total within the limit: with a limit of
        // 20,000, a full first read of 16,384 bytes leaves at most 3,616 for the next.
        const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, limit - input.size()));
        if (n < 0 && errno == EINTR)
            continue;
        // The end of the input and a read error other than an interruption both end the loop, and
        // the bytes received so far are returned.
        if (n <= 0)
            break;
        input.append(chunk, static_cast<size_t>(n));
    }
    return input;
}

Response execute(const Request& request) {
    const auto workbook = openWorkbookFile(request.path);
    if (workbook->sheets().empty())
        throw Failure("工作簿没有可读取的工作表。");

    // Handled before a sheet is looked up, because a comparison takes two whole workbooks and
    // ignores the request's sheet.
    if (request.operation == "diff") {
        const auto before = openWorkbookFile(request.previous);
        Response response;
        compare(*before, *workbook, response);
        return response;
    }

    const std::string sheetName =
        request.sheet.empty() ? workbook->sheets().front().name : request.sheet;
    const xlsx::SheetInfo* sheet = workbook->findSheet(sheetName);
    if (sheet == nullptr)
        throw Failure("找不到指定工作表。");

    Response response;
    if (request.operation == "read") {
        readPage(*workbook, *sheet, sheetName, request, response);
        return response;
    }
    std::string result;
    if (request.operation == "edit")
        result = editCell(*workbook, *sheet, request);
    else if (request.operation == "chart")
        result = addChart(*workbook, *sheet, request);
    else if (request.operation == "pivot")
        result = addPivot(*workbook, *sheet, request);
    else
        throw Failure("不支持此工作簿操作。");
    // Reached only when the operation has returned normally, so a failed or unknown one creates no
    // output file.
    writeOutputFile(*workbook, request.output);
    response.result = result;
    return response;
}

Response process(std::string_view input) {
    const std::optional<Request> request = decodeRequest(input);
    // Kept apart from the response being built, so a failure reports its error without any
    // half-filled results.
    Response failed;
    if (!request) {
        failed.error = "无法读取工作簿操作。";
        return failed;
    }
    try {
        return execute(*request);
    } catch (const Failure& failure) {
        failed.error = failure.what();
    } catch (const xlsx::Error& error) {
        failed.error = error.what();
    } catch (const std::bad_alloc&) {
        failed.error = "内存不足，工作簿操作未完成。";
    }
    return failed;
}
