/* Table 1 on the null host: the register accesses of every operation beside
 * the accesses that its algorithm needs. */
#include <cstdio>

#include "null_measure.h"

int main()
{
    std::printf("| operation | reads | needed | writes | needed |\n|---|---:|---:|---:|---:|\n");
    int over = 0;
    for (const bench::Operation &op : bench::operations()) {
        nullhost::Counts c = bench::countImports(op);
        bool ok = c.reads <= op.required.allReads() && c.writes <= op.required.writes;
        over += ok ? 0 : 1;
        std::printf("| %s | %llu | %u | %llu | %u |%s\n", op.name.c_str(), static_cast<unsigned long long>(c.reads),
                    op.required.allReads(), static_cast<unsigned long long>(c.writes), op.required.writes,
                    ok ? "" : " over");
    }
    return over == 0 ? 0 : 1;
}
