#!/usr/bin/env python3
"""Checks that the program reaches its Direct3D 11 device only through calls a real one offers.

platform/d3d11 is a software Direct3D 11: a device, its immediate context, a swap chain, the
resources and the window's client area, with the calls of the real interfaces, and besides them
calls of its own for its inner workings and its tests (what a texture was written, whether a
present found its back buffer changed, faults to inject). The program's code outside platform/
may use only the former, so that it runs on a real device as it runs here. This check lists the
functions the headers of platform/d3d11 declare (free functions of namespace d3d11, members of its
classes), finds every use of one in the program's sources (tests and benchmarks aside: they look
inside the software device on purpose), and fails on each that is not in OFFERED below, where every
call has the real one it stands for. A use of namespace d3d11::testing or d3d11::detail fails
whatever it names.

A use is found in every shape C++ gives it: a call through a pointer (`texture->writes()`), on an
object or a reference (`texture.writes()`, `(*texture).writes()`, `std::as_const(*texture).data()`),
at the end of a chain (`view->texture()->data()`), through a member pointer
(`&d3d11::texture2d::writes`), by a using-declaration (`using d3d11::name;`), and unqualified
after `using namespace d3d11;`.

Usage: check_device_seams.py <source folder>
       check_device_seams.py --self-test
       check_device_seams.py --history <commit> <expected finding> ...
           (the check on the program's files as they were at that commit, which must give each
           expected finding; exit status 77 when the repository does not hold the commit)
"""
import io
import pathlib
import re
import subprocess
import sys
import tarfile
import tempfile

# The calls a real device, swap chain or window system offers, with their counterparts.
OFFERED = {
    # Free functions.
    "create_device_and_swap_chain": "D3D11CreateDeviceAndSwapChain",
    "failed": "FAILED()",
    "succeeded": "SUCCEEDED()",
    "set_active_window": "the window handle handed to the swap chain's description",
    "active_window": "the window handle handed to the swap chain's description",
    "client_area": "GetClientRect",
    "invalidate_window": "InvalidateRect",
    "capture_client_area": "a capture of the window's client area (BitBlt from its device context)",
    "cudaD3D11GetDevices": "cudaD3D11GetDevices",
    "cudaGraphicsD3D11RegisterResource": "cudaGraphicsD3D11RegisterResource",
    # The device.
    "get_feature_level": "ID3D11Device::GetFeatureLevel",
    "create_texture2d": "ID3D11Device::CreateTexture2D",
    "create_buffer": "ID3D11Device::CreateBuffer",
    "create_shader_resource_view": "ID3D11Device::CreateShaderResourceView",
    "create_render_target_view": "ID3D11Device::CreateRenderTargetView",
    "create_sampler_state": "ID3D11Device::CreateSamplerState",
    "create_blend_state": "ID3D11Device::CreateBlendState",
    "create_rasterizer_state": "ID3D11Device::CreateRasterizerState",
    "create_vertex_shader": "ID3D11Device::CreateVertexShader",
    "create_pixel_shader": "ID3D11Device::CreatePixelShader",
    "create_input_layout": "ID3D11Device::CreateInputLayout",
    # The immediate context.
    "ia_set_input_layout": "ID3D11DeviceContext::IASetInputLayout",
    "ia_set_vertex_buffers": "ID3D11DeviceContext::IASetVertexBuffers",
    "ia_set_index_buffer": "ID3D11DeviceContext::IASetIndexBuffer",
    "ia_set_primitive_topology": "ID3D11DeviceContext::IASetPrimitiveTopology",
    "vs_set_shader": "ID3D11DeviceContext::VSSetShader",
    "ps_set_shader": "ID3D11DeviceContext::PSSetShader",
    "ps_set_shader_resources": "ID3D11DeviceContext::PSSetShaderResources",
    "ps_set_samplers": "ID3D11DeviceContext::PSSetSamplers",
    "ps_set_constant_buffers": "ID3D11DeviceContext::PSSetConstantBuffers",
    "rs_set_state": "ID3D11DeviceContext::RSSetState",
    "rs_set_viewports": "ID3D11DeviceContext::RSSetViewports",
    "rs_set_scissor_rects": "ID3D11DeviceContext::RSSetScissorRects",
    "om_set_blend_state": "ID3D11DeviceContext::OMSetBlendState",
    "om_set_render_targets": "ID3D11DeviceContext::OMSetRenderTargets",
    "clear_render_target_view": "ID3D11DeviceContext::ClearRenderTargetView",
    "update_subresource": "ID3D11DeviceContext::UpdateSubresource",
    "draw_indexed": "ID3D11DeviceContext::DrawIndexed",
    # The swap chain.
    "get_buffer": "IDXGISwapChain::GetBuffer",
    "resize_buffers": "IDXGISwapChain::ResizeBuffers",
    "present": "IDXGISwapChain::Present",
    "present1": "IDXGISwapChain1::Present1",
    # Resources, views and states.
    "desc": "GetDesc",
    "width": "GetDesc (Width)",
    "height": "GetDesc (Height)",
    "texture": "ID3D11View::GetResource",
}

# The headers that make the device's interface (the others are its inner workings, in namespace
# d3d11::detail, or its tests', in d3d11::testing).
INTERFACE = ("d3d11.h", "window.h", "cuda_interop.h")

# Members with everyday names (a container's data() and size(), a window's show()): a use of one
# counts when its receiver is a device object: named as one is, declared of a device type, or
# reached from one (a dereference of one, a device accessor's result).
EVERYDAY = {"data", "size", "empty", "show", "code", "clear", "get", "reset"}
DEVICE_OBJECT = r"(?:m_)?\w*(?:texture|buffer|chain|view|device|context|state|shader|layout)\w*"

# Folders of the program that are not the program's own code, or that look inside the software
# device on purpose.
SKIPPED = {"platform", "tests", "bench", "third_party", ".git", ".session"}

# The program's files that reach the device objects: those naming namespace d3d11, and those
# using the renderer, whose accessors hand them out.
DEVICE_USERS = re.compile(r"\bd3d11\b|display/renderer\.h")


def strip_comments_and_strings(text: str) -> str:
    """The text with comments, string and character literals blanked (lines kept)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("\n" * text.count("\n", i, end) or " ")
            i = end
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delimiter = text[i + 2 : open_paren] if open_paren >= 0 else ""
            end = text.find(")" + delimiter + '"', open_paren + 1) if open_paren >= 0 else -1
            end = n if end < 0 else end + len(delimiter) + 2
            out.append('""' + "\n" * text.count("\n", i, end))
            i = end
        elif c in "\"'":
            # A digit separator (1'000) is no character literal.
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum():
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def interface(headers: list) -> tuple:
    """The free functions of namespace d3d11, the member functions its classes declare, and the
    classes' names."""
    free, members, classes = set(), set(), set()
    # A return type (or specifiers) of one or more words, then the name and its parameters.
    declaration = re.compile(r"^(\s*)((?:[A-Za-z_][\w:<>,*&]*\s+)+)[*&]?(\w+)\s*\(", re.M)
    statements = {"return", "if", "while", "for", "switch", "case", "else", "do", "throw", "delete", "new"}
    for header in headers:
        text = strip_comments_and_strings(header.read_text())
        classes.update(re.findall(r"\b(?:class|struct)\s+(\w+)\s*(?:final\s*)?[:{]", text))
        for match in declaration.finditer(text):
            indent, words, name = match.group(1), match.group(2).split(), match.group(3)
            if words[0] in statements or name in ("operator", "sizeof", "static_assert"):
                continue
            (members if indent else free).add(name)
    # Constructors are no calls a program makes by name.
    members -= classes
    return free, members, classes


def program_sources(root: pathlib.Path):
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        parts = path.relative_to(root).parts
        if parts[0] in SKIPPED or parts[0].startswith("build"):
            continue
        yield path


def matching_open(text: str, close: int) -> int:
    """The index of the bracket that the one at `close` (')' or ']') closes, or -1."""
    pairs = {")": "(", "]": "["}
    depth = 0
    for i in range(close, -1, -1):
        if text[i] in ")]":
            depth += 1
        elif text[i] in "([":
            depth -= 1
            if depth == 0:
                return i if text[i] == pairs[text[close]] else -1
    return -1


def receiver_of(text: str, operator: int) -> tuple:
    """What a member access at `operator` ('.' or '->') is applied to: the expression's text and
    its last name (the object's or the accessor's), as far back as one postfix expression reaches."""
    i = operator - 1
    while i >= 0 and text[i].isspace():
        i -= 1
    inner = ""
    while i >= 0 and text[i] in ")]":
        start = matching_open(text, i)
        if start < 0:
            return "", ""
        inner = text[start + 1 : i] + " " + inner
        i = start - 1
        while i >= 0 and text[i].isspace():
            i -= 1
    end = i + 1
    while i >= 0 and (text[i].isalnum() or text[i] == "_" or text[i] == ":"):
        i -= 1
    return inner, text[i + 1 : end]


def device_names(text: str, classes: set) -> set:
    """The names a file declares of a device type (objects, references, pointers and refs of a
    class of namespace d3d11, of an alias of one, or initialised from a device object)."""
    types = {rf"d3d11::{c}" for c in classes} | {r"d3d11::ref\s*<[^;>]*>"}
    for alias in re.findall(r"\busing\s+(\w+)\s*=\s*(?:const\s+)?d3d11::", text):
        types.add(rf"\b{alias}")
    names = set()
    for type_pattern in types:
        for match in re.finditer(rf"{type_pattern}\s*(?:const\s*)?[&*]*\s*(?:const\s+)?(\w+)\s*[=;,)({{\[]", text):
            names.add(match.group(1))
    for match in re.finditer(r"\bauto\s*(?:const\s*)?[&*]*\s*(\w+)\s*[={(]\s*([^;]*);", text):
        if re.search(rf"\b{DEVICE_OBJECT}\b", match.group(2)) or any(
            re.search(rf"\b{n}\b", match.group(2)) for n in names
        ):
            names.add(match.group(1))
    return names


def is_device_receiver(inner: str, name: str, arrow: bool, declared: set) -> bool:
    """Whether a member access applies to a device object (see EVERYDAY)."""
    if name in declared:
        return True
    if inner:
        # A dereference of one, or one passed through (std::as_const(*texture)), or an accessor's
        # result (view->texture()).
        for target in re.findall(r"\*\s*(\w+)", inner):
            if target in declared or re.fullmatch(DEVICE_OBJECT, target):
                return True
        if re.fullmatch(r"\s*(\w+)\s*", inner) and re.fullmatch(r"\s*(\w+)\s*", inner).group(1) in declared:
            return True
        return arrow and bool(re.fullmatch(DEVICE_OBJECT, name)) and not inner.strip()
    # Device objects are held by ref (a pointer): '.' on a plain name is the ref's own or another
    # object's, unless the name is declared of a device type.
    return arrow and bool(re.fullmatch(DEVICE_OBJECT, name))


def findings(root: pathlib.Path) -> list:
    headers = [root / "platform" / "d3d11" / name for name in INTERFACE]
    free, members, classes = interface([header for header in headers if header.exists()])
    own_free = free - set(OFFERED)
    own_members = members - set(OFFERED)
    # A name the program's own classes declare too (the renderer's last_present_changed()) is
    # everyday as well: its receiver tells whose it is.
    program_free, program_members, _ = interface([path for path in program_sources(root) if path.suffix == ".h"])
    everyday = EVERYDAY | (own_members & (program_free | program_members))
    found = []
    for path in program_sources(root):
        raw = path.read_text(errors="replace")
        text = strip_comments_and_strings(raw)
        if not DEVICE_USERS.search(raw):
            continue
        where = path.relative_to(root)
        # The software device's own namespaces, however they are reached.
        for match in re.finditer(r"\bd3d11\s*::\s*(testing|detail)\b(?:\s*::\s*(\w+))?", text):
            what = f"d3d11::{match.group(1)}" + (f"::{match.group(2)}" if match.group(2) else "")
            found.append(f"{where}: {what} is the software device's own")
        # Qualified free functions: calls, using-declarations, addresses.
        for match in re.finditer(r"\bd3d11\s*::\s*(\w+)\b(?!\s*::)", text):
            name = match.group(1)
            if name in own_free:
                found.append(f"{where}: d3d11::{name}() is no call a real device offers")
        # Members named through their class: using-declarations and member pointers.
        for match in re.finditer(r"\bd3d11\s*::\s*(\w+)\s*::\s*(\w+)\b", text):
            if match.group(1) in classes and match.group(2) in own_members:
                found.append(f"{where}: d3d11::{match.group(1)}::{match.group(2)} is no call a real device offers")
        # Unqualified calls once namespace d3d11 is opened into the file.
        if re.search(r"\busing\s+namespace\s+d3d11\s*;", text):
            for match in re.finditer(r"(?<![\w.:>])\s*\b(\w+)\s*\(", text):
                if match.group(1) in own_free:
                    found.append(f"{where}: {match.group(1)}() (of namespace d3d11) is no call a real device offers")
            for match in re.finditer(r"(?<![\w:])(testing|detail)\s*::\s*(\w+)", text):
                found.append(f"{where}: d3d11::{match.group(1)}::{match.group(2)} is the software device's own")
        # Member calls, through a pointer or on an object or a reference.
        declared = device_names(text, classes)
        for match in re.finditer(r"(->|\.)\s*(?:template\s+)?(\w+)\s*\(", text):
            operator, name = match.group(1), match.group(2)
            if name not in own_members:
                continue
            inner, qualified = receiver_of(text, match.start())
            receiver = qualified.rsplit("::", 1)[-1]
            if name in everyday and not is_device_receiver(inner, receiver, operator == "->", declared):
                continue
            shown = qualified + (f"({inner.strip()})" if inner.strip() else "")
            found.append(f"{where}: {shown}{operator}{name}() is no call a real device offers")
    return found


SELF_TEST_HEADER = """namespace d3d11 {
class swap_chain {
  public:
    swap_chain(const swap_chain_desc& desc);
    hresult present(int a);
    bool shown_changed() const { return true; }
    bool held() const;
};
class texture2d {
  public:
    explicit texture2d(int width) : m_width(width) {}
    const std::uint8_t* data() const { return nullptr; }
    std::uint64_t writes() const { return 0; }
    void end_lending() { m_lent = nullptr; }
    std::uint32_t width() const { return m_width; }
};
class shader_resource_view {
  public:
    const ref<texture2d>& texture() const { return m_texture; }
};
void set_active_window(void* w);
int software_only(int x);
}
"""

# Each piece of program code with the number of findings it must give.
SELF_TEST_CASES = {
    # What a real device offers passes, however it is called.
    "chain->present(0); d3d11::set_active_window(w);": 0,
    "view->texture()->width(); (*texture).width(); chain.present(1);": 0,
    "using namespace d3d11; set_active_window(w); int n = texture->width();": 0,
    # Containers and other objects with everyday names pass.
    "colours->data(); colours.data(); samples.size(); buffer.data(); m_texture.get(); m_texture.reset();": 0,
    "std::as_const(samples).data(); (*lines).size(); names[2].data();": 0,
    # Comments and strings name nothing.
    "// chain->shown_changed(); in a comment\n": 0,
    "/* texture->writes() */ log(\"texture->writes() and d3d11::testing::x\");": 0,
    # The software device's own, in every shape.
    "chain->shown_changed();": 1,
    "chain.shown_changed();": 1,
    "swap_chain_ref& c = m_chain; c->shown_changed();": 1,
    "(*tex).writes();": 1,
    "texture.end_lending();": 1,
    "struct lending { d3d11::texture2d& texture; ~lending() { texture.end_lending(); } };": 1,
    "m_back_texture->data();": 1,
    "(*texture).data();": 1,
    "std::as_const(*texture).data();": 1,
    "view->texture()->data();": 1,
    "m_views[0]->texture()->data();": 1,
    "const d3d11::texture2d& tex = *m_image; tex.data();": 1,
    "auto& tex = *m_texture_1d; tex.data();": 1,
    "const auto* tex = m_texture_1d.get(); tex->data();": 1,
    "auto f = &d3d11::texture2d::writes;": 1,
    "d3d11::software_only(2);": 1,
    "using d3d11::software_only;": 1,
    "using namespace d3d11; software_only(2);": 1,
    "d3d11::testing::call_count(2);": 1,
    "using namespace d3d11::testing;": 1,
    "namespace device_tests = d3d11::testing;": 1,
    "using d3d11::testing::call_count;": 1,
    "using namespace d3d11; testing::call_count(2);": 1,
    # A name the program's own classes declare too is the device's only on a device object.
    "painter.held(); m_painter->held(); (*m_painter).held();": 0,
    "m_chain->held();": 1,
    "(*chain).held();": 1,
}


def self_test() -> int:
    """The check on a small tree of its own: an offered call passes, each shape of other call fails."""
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        (root / "platform" / "d3d11").mkdir(parents=True)
        (root / "platform" / "d3d11" / "d3d11.h").write_text(SELF_TEST_HEADER)
        (root / "display").mkdir()
        (root / "display" / "painter.h").write_text("class painter {\n  public:\n    bool held() const;\n};\n")
        program = root / "display" / "user.cpp"
        failures = 0
        for code, expected in SELF_TEST_CASES.items():
            program.write_text(
                "#include \"platform/d3d11/d3d11.h\"\nusing swap_chain_ref = d3d11::ref<d3d11::swap_chain>;\n"
                f"void f() {{ {code} }}\n"
            )
            got = findings(root)
            if len(got) != expected:
                print(f"self-test: {code!r} gave {len(got)} findings, expected {expected}: {got}")
                failures += 1
        return 1 if failures else 0


def history(commit: str, expected: list) -> int:
    """The check on the program as it was at `commit` (from the repository holding this file)."""
    repository = pathlib.Path(__file__).resolve().parents[2]  # tests/tools/ of the tree
    archive = subprocess.run(["git", "-C", str(repository), "archive", "--format=tar", commit], capture_output=True)
    if archive.returncode != 0:
        print(f"the repository does not hold {commit}: nothing to check")
        return 77
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        with tarfile.open(fileobj=io.BytesIO(archive.stdout)) as tree:
            wanted = [
                member
                for member in tree.getmembers()
                if member.isfile()
                and member.name.endswith((".cpp", ".h"))
                and not member.name.startswith(("/", ".."))
                and (member.name.startswith("platform/d3d11/") or member.name.split("/")[0] not in SKIPPED)
            ]
            tree.extractall(root, members=wanted)
        found = findings(root)
    missing = [line for line in expected if line not in found]
    for line in missing:
        print(f"at {commit}, not found: {line}")
    if missing:
        print("found:\n  " + "\n  ".join(found))
    return 1 if missing else 0


def main() -> int:
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) >= 3 and sys.argv[1] == "--history":
        return history(sys.argv[2], sys.argv[3:])
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    found = findings(pathlib.Path(sys.argv[1]))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
