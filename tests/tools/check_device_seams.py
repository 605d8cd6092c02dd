#!/usr/bin/env python3
"""Checks that the program reaches its Direct3D 11 device only through calls a real one offers.

platform/d3d11 is a software Direct3D 11: a device, its immediate context, a swap chain, the
resources and the window's client area, with the calls of the real interfaces, and besides them
calls of its own for its inner workings and its tests (what a texture was written, whether a
present found its back buffer changed, faults to inject). The program's code outside platform/
may use only the former, so that it runs on a real device as it runs here. This check lists the
functions the headers of platform/d3d11 declare (free functions of namespace d3d11, members of its
classes), finds every call of one in the program's sources (tests and benchmarks aside: they look
inside the software device on purpose), and fails on each that is not in OFFERED below, where every
call has the real one it stands for. A call through namespace d3d11::testing or d3d11::detail
fails whatever it names.

Usage: check_device_seams.py <source folder>   (or: check_device_seams.py --self-test)
"""
import pathlib
import re
import sys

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

# Members with everyday names (a container's data() and size(), a window's show()): a call of one
# counts when its receiver is named as a device object is.
DEVICE_OBJECT = r"(?:texture|buffer|chain|view|device|context|state|shader|layout)\w*"

# Folders of the program that are not the program's own code, or that look inside the software
# device on purpose.
SKIPPED = {"platform", "tests", "bench", "third_party", ".git", ".session"}


def strip_comments(text: str) -> str:
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def interface(headers: list) -> tuple:
    """The free functions of namespace d3d11 and the member functions its classes declare."""
    free, members = set(), set()
    declaration = re.compile(r"^(\s*)(?:[\w:<>,*&]+\s+)+[*&]?(\w+)\s*\(", re.M)
    for header in headers:
        text = strip_comments(header.read_text())
        for match in declaration.finditer(text):
            indent, name = match.group(1), match.group(2)
            if name in ("return", "operator", "if", "while", "for", "switch", "sizeof"):
                continue
            (members if indent else free).add(name)
    return free, members


def program_sources(root: pathlib.Path):
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        parts = path.relative_to(root).parts
        if parts[0] in SKIPPED or parts[0].startswith("build"):
            continue
        yield path


def findings(root: pathlib.Path) -> list:
    headers = [root / "platform" / "d3d11" / name for name in INTERFACE]
    free, members = interface([header for header in headers if header.exists()])
    everyday = {"data", "size", "empty", "show", "code", "clear", "get", "reset"}
    found = []
    for path in program_sources(root):
        text = strip_comments(path.read_text(errors="replace"))
        if "d3d11" not in text:
            continue
        where = path.relative_to(root)
        for match in re.finditer(r"\bd3d11::(testing|detail)::(\w+)", text):
            found.append(f"{where}: d3d11::{match.group(1)}::{match.group(2)} is the software device's own")
        for match in re.finditer(r"\bd3d11::(\w+)\s*\(", text):
            name = match.group(1)
            if name in free and name not in OFFERED:
                found.append(f"{where}: d3d11::{name}() is no call a real device offers")
        for match in re.finditer(r"(\w*)\s*(?:\(\))?\s*->\s*(\w+)\s*\(", text):
            receiver, name = match.group(1), match.group(2)
            if name not in members or name in OFFERED:
                continue
            if name in everyday and not re.fullmatch(r"(?:m_)?\w*" + DEVICE_OBJECT, receiver):
                continue
            found.append(f"{where}: {receiver}->{name}() is no call a real device offers")
    return found


def self_test() -> int:
    """The check on a small tree of its own: an offered call passes, each kind of other call fails."""
    import tempfile

    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        (root / "platform" / "d3d11").mkdir(parents=True)
        (root / "platform" / "d3d11" / "d3d11.h").write_text(
            "namespace d3d11 {\nclass swap_chain {\n  public:\n    hresult present(int a);\n"
            "    bool shown_changed() const { return true; }\n};\nclass texture2d {\n  public:\n"
            "    const std::uint8_t* data() const { return nullptr; }\n};\nvoid set_active_window(void* w);\n"
            "int software_only(int x);\n}\n")
        (root / "display").mkdir()
        program = root / "display" / "user.cpp"
        cases = {
            "chain->present(0); d3d11::set_active_window(w);": 0,
            "chain->shown_changed();": 1,
            "m_back_texture->data();": 1,
            "colours->data();": 0,
            "d3d11::software_only(2);": 1,
            "d3d11::testing::call_count(\"present\");": 1,
            "// chain->shown_changed(); in a comment\n": 0,
        }
        failures = 0
        for code, expected in cases.items():
            program.write_text(f"#include \"platform/d3d11/d3d11.h\"\nvoid f() {{ {code} }}\n")
            got = len(findings(root))
            if got != expected:
                print(f"self-test: {code!r} gave {got} findings, expected {expected}")
                failures += 1
        return 1 if failures else 0


def main() -> int:
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    found = findings(pathlib.Path(sys.argv[1]))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
