"""Looks at the built pages as a reader would: in a headless browser, a 1280 px wide window and no
network. On every page each formula must be typeset by the bundled MathJax and no code or output
cell may be wider than its box (which would cut it off behind a scroll bar). A screenshot of the
conventions page is left in the build's `_render_check` folder for a person to look at.

The browser is Chromium (Debian's `chromium` or `chromium-headless-shell`), or the program that
`render_check_browser` names. Without one the check is a warning, which `-W` makes an error.
"""

import html
import json
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

from sphinx.util import logging

logger = logging.getLogger(__name__)

BROWSERS = ["chromium", "chromium-headless-shell", "google-chrome", "chrome"]
WIDTH = 1280
SCREENSHOT_PAGE = "conventions"

# Run once MathJax has typeset the page: what a reader would see, as JSON in an element the
# browser's DOM dump carries out.
PROBE = """
<script>
window.addEventListener("load", () => {
  const report = () => {
    const formulas = [...document.querySelectorAll(".math")];
    const widest = (text) =>
      text.split("\\n").reduce((a, b) => (a.length >= b.length ? a : b), "").trim().slice(0, 90);
    const result = {
      mathjax: Boolean(window.MathJax && window.MathJax.version),
      formulas: formulas.length,
      raw: formulas
        .filter((f) => !f.querySelector("mjx-container"))
        .map((f) => f.textContent.slice(0, 60)),
      errors: document.querySelectorAll("mjx-merror").length,
      cut: [...document.querySelectorAll("pre")]
        .filter((p) => p.scrollWidth > p.clientWidth + 1)
        .map((p) => widest(p.textContent)),
    };
    const out = document.createElement("div");
    out.id = "render-check";
    out.hidden = true;
    out.textContent = JSON.stringify(result);
    document.body.appendChild(out);
  };
  const startup = window.MathJax && window.MathJax.startup && window.MathJax.startup.promise;
  (startup || Promise.resolve()).then(report, report);
});
</script>
"""


def browser(app):
    named = app.config.render_check_browser
    if named:
        return shutil.which(named)
    return next((path for path in map(shutil.which, BROWSERS) if path), None)


def run_browser(program, url, *options):
    command = [
        program,
        "--headless",
        "--no-sandbox",  # the build may run as root
        "--disable-gpu",
        "--hide-scrollbars",
        f"--window-size={WIDTH},1400",
        "--virtual-time-budget=20000",
        "--host-resolver-rules=MAP * ~NOTFOUND",  # no network: what a reader offline sees
        *options,
        url,
    ]
    return subprocess.run(command, capture_output=True, text=True, timeout=120, check=False)


def probe_page(program, page):
    """The report of PROBE for one built page, from a copy beside it (so that its links hold)."""
    with tempfile.NamedTemporaryFile(
        "w", suffix=".html", dir=page.parent, prefix=".render-check-", delete=False
    ) as copy:
        copy.write(page.read_text().replace("</body>", PROBE + "</body>"))
    try:
        result = run_browser(program, Path(copy.name).as_uri(), "--dump-dom")
    finally:
        Path(copy.name).unlink()
    found = re.search(r'<div id="render-check" hidden="">(.*?)</div>', result.stdout, re.DOTALL)
    if not found:
        return None
    return json.loads(html.unescape(found.group(1)))


def check_pages(app, exception):
    if exception is not None or app.builder.format != "html" or not app.config.render_check:
        return
    program = browser(app)
    if program is None:
        logger.warning(
            "render check: no headless browser found (tried %s); formulas and cell widths were "
            "not checked",
            ", ".join(BROWSERS),
        )
        return
    out = Path(app.outdir)
    pages = sorted(
        path
        for path in out.rglob("*.html")
        if not path.name.startswith(("genindex", "search", "."))
        and "_static" not in path.parts
        and "_modules" not in path.parts
    )
    for page in pages:
        name = page.relative_to(out).as_posix()
        report = probe_page(program, page)
        if report is None:
            logger.warning("render check: %s could not be read in %s", name, program)
            continue
        if report["formulas"] and not report["mathjax"]:
            logger.warning("render check: %s: MathJax did not load", name)
        for formula in report["raw"]:
            logger.warning("render check: %s: formula not typeset: %s", name, formula)
        if report["errors"]:
            logger.warning("render check: %s: %d formulas with TeX errors", name, report["errors"])
        for line in report["cut"]:
            logger.warning(
                "render check: %s: a cell is cut off at %d px; its longest line: %s",
                name,
                WIDTH,
                line,
            )
    shots = out / "_render_check"
    shots.mkdir(exist_ok=True)
    screenshot = shots / f"{SCREENSHOT_PAGE}.png"
    run_browser(program, (out / f"{SCREENSHOT_PAGE}.html").as_uri(), f"--screenshot={screenshot}")
    if not screenshot.is_file():
        logger.warning("render check: no screenshot of %s was written", SCREENSHOT_PAGE)
    else:
        logger.info("render check: %d pages checked; screenshot in %s", len(pages), screenshot)


def setup(app):
    app.add_config_value("render_check", True, "env")
    app.add_config_value("render_check_browser", "", "env")
    # after the bundled MathJax is copied into the build, which also happens when it finishes
    app.connect("build-finished", check_pages, priority=900)
    return {"version": "1", "parallel_read_safe": True}
