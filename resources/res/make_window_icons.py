"""Draws the main window's remaining images, each as shapes whose edges are smoothed by sampling
every pixel 4 x 4 times, on transparent:

- the heads-up display's two buttons on its black strip, in light grey: Gear-01.png (17 x 17, the
  display settings: a gear of eight teeth round a hole) and left_arrow_tip.png and
  right_arrow_tip.png (15 x 15, hiding and showing the settings sidebar: a triangle's tip
  pointing to where the sidebar goes);
- the Configure and Tools menus' actions, 16 x 16 in colour: save.png (a blue floppy disk with
  its label and shutter), open.png (a yellow folder whose flap opens), continuous.png (a green
  arrow going round: restart after every acquisition) and trigger.png (an orange rising edge
  with the trigger's arrow beside it, pointing up);
- the acquire page's advanced group box indicator, 10 x 10: plus.png (folded, shown) and
  minus.png (unfolded), dark grey signs in a white box with a grey edge.

Run from this folder with /usr/bin/python3; it writes the ten files."""

import math

from png_writer import write_png

HUD_GREY = (215, 215, 215)
SAMPLES = 4


def image(width, height, layers):
    """layers: (colour, inside(x, y)) from the bottom up; x and y are in pixels from the top left
    corner. A pixel takes each layer's colour in the share of its samples inside the shape."""
    rows = []
    for py in range(height):
        row = []
        for px in range(width):
            r = g = b = a = 0.0
            for colour, inside in layers:
                hits = sum(
                    inside(px + (i + 0.5) / SAMPLES, py + (j + 0.5) / SAMPLES)
                    for i in range(SAMPLES) for j in range(SAMPLES))
                share = hits / (SAMPLES * SAMPLES)
                if share == 0:
                    continue
                # "over": the new layer covers what lies below it by its share.
                keep = 1 - share
                r, g, b = (colour[0] * share + r * a * keep), (colour[1] * share + g * a * keep), \
                          (colour[2] * share + b * a * keep)
                a = share + a * keep
                if a > 0:
                    r, g, b = r / a, g / a, b / a
            row.append((int(round(r)), int(round(g)), int(round(b)), int(round(a * 255))))
        rows.append(row)
    return rows


def in_polygon(points):
    def inside(x, y):
        hit = False
        for (x1, y1), (x2, y2) in zip(points, points[1:] + points[:1]):
            if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
                hit = not hit
        return hit
    return inside


def in_box(left, top, right, bottom):
    return lambda x, y: left <= x <= right and top <= y <= bottom


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(shape, hole):
    return lambda x, y: shape(x, y) and not hole(x, y)


def gear(x, y):
    cx = cy = 8.5
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    if r < 2.6:
        return False  # the hole
    # Eight teeth: the rim reaches 8.2 within each tooth's angle, 5.9 between them.
    angle = (math.atan2(dy, dx) / (2 * math.pi) * 8) % 1.0
    return r <= (8.2 if 0.3 <= angle <= 0.7 else 5.9)


def arrow_tip(pointing_left):
    # A triangle 7 pixels deep and 11 high in the middle of 15 x 15.
    tip, base = (4.0, 11.0) if pointing_left else (11.0, 4.0)
    return in_polygon([(base, 2.0), (tip, 7.5), (base, 13.0)])


def ring_arrow(x, y):
    """Three quarters of a ring, its end an arrow head: going round, clockwise."""
    cx, cy = 8.0, 8.5
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    angle = math.degrees(math.atan2(dy, dx)) % 360  # 0 right, 90 down
    ring = 3.6 <= r <= 5.6 and not (270 < angle < 345)
    # The head at the ring's end near the top, pointing right (clockwise at the top).
    head = in_polygon([(8.0, 0.6), (12.2, 3.9), (8.0, 7.2)])(x, y)
    return ring or head


LAYERS = {
    "Gear-01.png": (17, 17, [(HUD_GREY, gear)]),
    "left_arrow_tip.png": (15, 15, [(HUD_GREY, arrow_tip(True))]),
    "right_arrow_tip.png": (15, 15, [(HUD_GREY, arrow_tip(False))]),
    "save.png": (16, 16, [
        ((40, 80, 170), in_polygon([(1.5, 1.5), (12.5, 1.5), (14.5, 3.5), (14.5, 14.5), (1.5, 14.5)])),
        ((245, 245, 245), in_box(4.0, 1.5, 11.5, 6.5)),        # the label
        ((40, 80, 170), in_box(9.0, 2.5, 10.5, 5.5)),          # the label's slot
        ((180, 190, 205), in_box(4.0, 9.5, 12.0, 14.5)),       # the shutter
    ]),
    "open.png": (16, 16, [
        ((200, 150, 30), union(in_box(1.0, 3.5, 6.5, 5.5), in_box(1.0, 5.0, 13.0, 14.0))),
        ((245, 200, 70), in_polygon([(3.5, 7.5), (15.5, 7.5), (13.0, 14.0), (1.0, 14.0)])),
    ]),
    "continuous.png": (16, 16, [((40, 170, 60), ring_arrow)]),
    "trigger.png": (16, 16, [
        # The signal: low, a rising edge at the middle, high.
        ((235, 130, 20), union(in_box(0.5, 10.5, 7.5, 12.0), in_box(6.5, 3.0, 8.0, 12.0),
                                in_box(6.5, 3.0, 15.5, 4.5))),
        # The trigger's arrow, right of the edge, pointing up at the level it crossed.
        ((60, 60, 60), union(in_polygon([(12.0, 6.0), (14.8, 9.5), (9.2, 9.5)]),
                             in_box(11.3, 9.0, 12.7, 15.5))),
    ]),
    "plus.png": (10, 10, [
        ((150, 150, 150), in_box(0.0, 0.0, 10.0, 10.0)),
        ((255, 255, 255), in_box(1.0, 1.0, 9.0, 9.0)),
        ((60, 60, 60), union(in_box(2.0, 4.25, 8.0, 5.75), in_box(4.25, 2.0, 5.75, 8.0))),
    ]),
    "minus.png": (10, 10, [
        ((150, 150, 150), in_box(0.0, 0.0, 10.0, 10.0)),
        ((255, 255, 255), in_box(1.0, 1.0, 9.0, 9.0)),
        ((60, 60, 60), in_box(2.0, 4.25, 8.0, 5.75)),
    ]),
}

if __name__ == "__main__":
    for name, (width, height, layers) in LAYERS.items():
        write_png(name, image(width, height, layers))
