#include <iostream>

// Until the operations exist, every request is answered as one that could not be read.
int main() {
    std::cout << "{\"error\":\"无法读取工作簿操作。\"}\n";
    return 0;
}
