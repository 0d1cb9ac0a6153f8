#include "job/TranslationTable.h"

namespace tavrello::job {

const char* OriginName(Origin origin)
{
    switch (origin) {
    case Origin::Service:
        return "service";
    case Origin::Memory:
        return "memory";
    case Origin::Glossary:
        return "glossary";
    }
    return "service";
}

} // namespace tavrello::job
