// chromium.mjs: starts Debian's chromium, headless, through playwright-core, with a fresh profile and nothing running in the background.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { chromium } from "playwright-core";

const FLAGS = ["--headless", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
  "--disable-sync", "--no-first-run"];

/** A browser context in a fresh profile; close() also removes the profile. */
export async function launch() {
  const executablePath = execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
  const profile = mkdtempSync(join(tmpdir(), "tessik32-chromium-"));
  // The sandbox cannot start as root; playwright then passes --no-sandbox.
  const context = await chromium.launchPersistentContext(profile, {
    executablePath, headless: true, args: FLAGS, chromiumSandbox: process.getuid() !== 0,
    viewport: { width: 1000, height: 700 },
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
