// karst sheet: the textures that the cutscene archives name, read as the model update
// reads them.

#include "karstkit/cutscene_layout.hpp"
#include "karstkit/cutscene_update.hpp"
#include "karstkit/paths.hpp"
#include "sheet.hpp"
#include "view_support.hpp"

namespace karstkit::cli::sheet {

// Nothing is cached between calls, so each call reads the archive again.
std::vector<NamedTexture> TexturesNamedBy(const view::Source& archive) {
    const ReadAt readAt = archive.Reader();
    const std::string shown = archive.Shown();
    // Only a layout that reads without error is used; a failure names the archive as `shown` gives
    // it.
    const cutscene::Layout layout =
        ReadOrMalformed("EVD file", shown, [&] { return cutscene::ReadLayout(archive.size, readAt); });
    std::vector<NamedTexture> named;
    for (const auto& member : layout.members) {
        // Members that IsTplName rejects are skipped unread.
        if (!cutscene::IsTplName(member.name)) continue;
        const cutscene::TplTables tables =
            ReadOrMalformed("EVD file", shown, [&] { return cutscene::ReadTplTables(member, readAt); });
        const cutscene::TplMember& tpl = tables.tpl;
        for (std::uint32_t t = 0; t < tpl.textureCount; ++t) {
            // The update's own path rule ("\000000a0\0003.dds" below an empty folder).
            const std::string first = cutscene::TexturePath("", tpl.PackId(), tpl.TextureNumber(t), "dds");
            const std::string second = cutscene::TexturePath("", tpl.PackId(), tpl.TextureNumber(t), "tga");
            const std::string_view file = LastComponent(first);
            // The leading separator and the one before the file name are dropped:
            // "\000000a0\0003.dds" is 18 bytes and its file is 8, so substr(1, 8) gives
            // "000000a0".
            const std::string folder = first.substr(1, first.size() - file.size() - 2);
            // `t` is the texture's place in its own list, counted from 0 anew for each list
            // member.
            named.push_back({{archive.fileName, member.name, t}, folder, std::string(file),
                             std::string(LastComponent(second))});
        }
    }
    return named;
}

}  // namespace karstkit::cli::sheet
