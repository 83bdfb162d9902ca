#!/usr/bin/env python3
# Writes the drawn art that follows a pattern (button and field frames, toggles, the 41 rank
# badges) as SVG, the manifest that tells the renderer which picture to make of each, and the
# match sound. Only the standard library: the output depends on nothing but this script.
import argparse
import math
import os
import struct
import wave

RED = ("#C73320", "#AC1602")
RED_HOVER = ("#D94A34", "#991302")
RED_CLICK = ("#A21402", "#8F1202")
GOLD = ("#F5D57B", "#EFBC23")
GOLD_HOVER = ("#FBE3A0", "#F2C53E")
GOLD_CLICK = ("#E2B12A", "#C99A15")


def frame_svg(top, bottom, border, border_opacity, glow=None, size=64, radius=10):
    """A nine-slice frame: rounded box with a vertical gradient and a thin rim."""
    glow_part = ""
    if glow:
        glow_part = (f'<rect x="1" y="1" width="{size - 2}" height="{size - 2}" rx="{radius + 1}" '
                     f'fill="none" stroke="{glow}" stroke-opacity="0.45" stroke-width="2"/>')
    return f'''<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" viewBox="0 0 {size} {size}">
  <defs>
    <linearGradient id="g" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="{top[0]}" stop-opacity="{top[1]}"/>
      <stop offset="1" stop-color="{bottom[0]}" stop-opacity="{bottom[1]}"/>
    </linearGradient>
    <linearGradient id="shine" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#FFFFFF" stop-opacity="0.10"/>
      <stop offset="0.5" stop-color="#FFFFFF" stop-opacity="0"/>
    </linearGradient>
  </defs>
  {glow_part}
  <rect x="3" y="3" width="{size - 6}" height="{size - 6}" rx="{radius}" fill="url(#g)"/>
  <rect x="3" y="3" width="{size - 6}" height="{size - 6}" rx="{radius}" fill="url(#shine)"/>
  <rect x="3.5" y="3.5" width="{size - 7}" height="{size - 7}" rx="{radius}" fill="none" stroke="{border}" stroke-opacity="{border_opacity}" stroke-width="2"/>
</svg>
'''


def toggle_svg(on):
    track = "#BF1802" if on else "#2A2A30"
    rim = "#E8321C" if on else "#FFFFFF"
    rim_opacity = "0.9" if on else "0.3"
    knob_x = 28 if on else 12
    return f'''<svg xmlns="http://www.w3.org/2000/svg" width="40" height="24" viewBox="0 0 40 24">
  <rect x="1" y="1" width="38" height="22" rx="11" fill="{track}" stroke="{rim}" stroke-opacity="{rim_opacity}" stroke-width="1.5"/>
  <circle cx="{knob_x}" cy="12" r="8" fill="#FFFFFF"/>
</svg>
'''


UI_FRAMES = {
    "btn_default": frame_svg(("#1A1A1C", 0.78), ("#000000", 0.72), "#FFFFFF", 0.25),
    "btn_default_hover": frame_svg(("#2A2A2E", 0.85), ("#0A0A0A", 0.80), "#FFFFFF", 0.55),
    "btn_default_click": frame_svg(("#0A0A0A", 0.90), ("#1A1A1C", 0.85), "#FFFFFF", 0.40),
    "btn_primary": frame_svg((RED[0], 0.95), (RED[1], 0.95), "#FF8A70", 0.35),
    "btn_primary_hover": frame_svg((RED_HOVER[0], 1), (RED_HOVER[1], 1), "#FFB09C", 0.55),
    "btn_primary_click": frame_svg((RED_CLICK[0], 1), (RED_CLICK[1], 1), "#FF8A70", 0.30),
    "btn_update": frame_svg((GOLD[0], 1), (GOLD[1], 1), "#FFF1C4", 0.6, glow="#EFBC23"),
    "btn_update_hover": frame_svg((GOLD_HOVER[0], 1), (GOLD_HOVER[1], 1), "#FFFFFF", 0.8, glow="#F5D57B"),
    "btn_update_click": frame_svg((GOLD_CLICK[0], 1), (GOLD_CLICK[1], 1), "#FFF1C4", 0.5),
    "input": frame_svg(("#0D0D0D", 0.72), ("#000000", 0.67), "#FFFFFF", 0.25),
    "input_hover": frame_svg(("#161618", 0.78), ("#050505", 0.72), "#FFFFFF", 0.45),
    "input_focus": frame_svg(("#140808", 0.80), ("#050000", 0.75), "#BF1802", 1.0),
    "field": frame_svg(("#0D0D0D", 0.70), ("#000000", 0.67), "#FFFFFF", 0.25),
    "field_hover": frame_svg(("#1A1A1C", 0.78), ("#050505", 0.72), "#FFFFFF", 0.50),
    "field_click": frame_svg(("#050505", 0.85), ("#141416", 0.80), "#BF1802", 0.9),
}

# Tiers of eight colours; five divisions each, then the single top rank.
TIERS = [
    ("#8E8E96", "#3C3C44"),  # iron
    ("#D08A4E", "#5E3114"),  # bronze
    ("#D9DEE6", "#59606C"),  # silver
    ("#F5D57B", "#9A6E08"),  # gold
    ("#7FE3D4", "#0F6358"),  # platinum
    ("#8FC2FF", "#1A4F9E"),  # diamond
    ("#C9A4FF", "#4B2490"),  # master
    ("#FF7A62", "#8A1004"),  # grandmaster
]


def rank_svg(rank):
    size = 128
    if rank >= 40:
        light, dark = "#FFE08A", "#BF1802"
        divisions = 0
    else:
        light, dark = TIERS[rank // 5]
        divisions = rank % 5 + 1
    tier = min(rank // 5, 8)
    # The shield grows a little with the tier; higher tiers get wings.
    shield = ("M64 10 L106 26 L102 72 Q96 100 64 118 Q32 100 26 72 L22 26 Z")
    wings = ""
    if tier >= 4:
        wings = f'''<path d="M22 34 L2 22 L10 52 L24 62 Z" fill="url(#edge)" opacity="0.9"/>
  <path d="M106 34 L126 22 L118 52 L104 62 Z" fill="url(#edge)" opacity="0.9"/>'''
    crown = ""
    if tier >= 6:
        crown = '<path d="M44 12 L52 0 L58 9 L64 -2 L70 9 L76 0 L84 12 Z" fill="url(#edge)" transform="translate(0 4)"/>'
    chevrons = []
    for i in range(divisions):
        y = 86 - i * 13
        chevrons.append(f'<path d="M42 {y} L64 {y - 10} L86 {y} L86 {y + 6} L64 {y - 4} L42 {y + 6} Z" '
                        f'fill="#FFFFFF" fill-opacity="0.92"/>')
    emblem = ""
    if rank >= 40:
        emblem = ('<path d="M64 34 L72 56 L95 56 L76 70 L84 92 L64 79 L44 92 L52 70 L33 56 L56 56 Z" '
                  'fill="#FFFFFF"/>')
    else:
        emblem = '<circle cx="64" cy="36" r="7" fill="#FFFFFF" fill-opacity="0.85"/>'
    return f'''<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" viewBox="0 0 {size} {size}">
  <defs>
    <linearGradient id="body" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="{light}"/>
      <stop offset="1" stop-color="{dark}"/>
    </linearGradient>
    <linearGradient id="edge" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#FFFFFF" stop-opacity="0.85"/>
      <stop offset="1" stop-color="{light}"/>
    </linearGradient>
  </defs>
  {wings}
  {crown}
  <path d="{shield}" fill="url(#body)" stroke="url(#edge)" stroke-width="4" stroke-linejoin="round"/>
  <path d="M64 20 L96 32 L93 70 Q88 92 64 106 Q40 92 35 70 L32 32 Z" fill="#000000" fill-opacity="0.28"/>
  {emblem}
  {''.join(chevrons)}
</svg>
'''


def match_sound(path, rate=22050, seconds=1.8):
    """A struck gong: inharmonic partials with their own decays, a short bright attack."""
    partials = [(196.0, 1.0, 1.6), (293.7, 0.55, 1.1), (415.3, 0.35, 0.8), (587.3, 0.25, 0.55),
                (880.0, 0.18, 0.35), (1174.7, 0.10, 0.22)]
    frames = bytearray()
    total = int(rate * seconds)
    for n in range(total):
        t = n / rate
        attack = min(1.0, t / 0.004)
        v = 0.0
        for freq, amp, decay in partials:
            wobble = 1.0 + 0.002 * math.sin(2 * math.pi * 5.0 * t)
            v += amp * math.exp(-t / decay * 2.2) * math.sin(2 * math.pi * freq * wobble * t)
        v *= attack * 0.42
        frames += struct.pack("<h", int(max(-1.0, min(1.0, v)) * 32000))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(bytes(frames))


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--src", required=True, help="folder of the hand-drawn SVG sources")
    parser.add_argument("--out", required=True, help="generated tree (resource paths below it)")
    parser.add_argument("--list", action="store_true", help="print the generated resource paths")
    args = parser.parse_args()

    # Each entry: svg, resource path, width, height (pixels of the picture made).
    jobs = []
    svg_dir = os.path.join(args.out, "svg")
    for name, text in UI_FRAMES.items():
        svg = os.path.join(svg_dir, f"{name}.svg")
        jobs.append((svg, f"art/ui/{name}.png", 64, 64, text))
    for name, on in (("toggle_off", False), ("toggle_on", True)):
        svg = os.path.join(svg_dir, f"{name}.svg")
        text = toggle_svg(on)
        jobs.append((svg, f"art/ui/{name}.png", 40, 24, text))
        jobs.append((svg, f"art/ui/{name}@2x.png", 80, 48, text))
    for rank in range(41):
        svg = os.path.join(svg_dir, f"rank_{rank:02d}.svg")
        text = rank_svg(rank)
        jobs.append((svg, f"ranks/{rank:02d}.png", 128, 128, text))
        jobs.append((svg, f"ranks_console/{rank:02d}.png", 160, 160, text))
    jobs.append((os.path.join(args.src, "bg.svg"), "art/bg.jpg", 1920, 1080, None))
    jobs.append((os.path.join(args.src, "logo.svg"), "art/logo.png", 440, 96, None))
    # The window icon: every size from 16 to 256 px in one file (artgen draws each).
    jobs.append((os.path.join(args.src, "app_icon.svg"), "app.ico", 256, 256, None))

    if args.list:
        for job in jobs:
            print(job[1])
        print("sounds/match_found.wav")
        return

    lines = []
    for svg, resource, w, h, text in jobs:
        if text is not None:
            write(svg, text)
        lines.append(f"{svg}\t{os.path.join(args.out, resource)}\t{w}\t{h}")
    write(os.path.join(args.out, "render.manifest"), "\n".join(lines) + "\n")
    os.makedirs(os.path.join(args.out, "sounds"), exist_ok=True)
    match_sound(os.path.join(args.out, "sounds", "match_found.wav"))


if __name__ == "__main__":
    main()
