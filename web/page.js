// page.js: the thumbnail page: hands each photo dropped or picked to the worker, then shows and offers its thumbnail.
"use strict";

// The worker's code arrives as text in thumbnailer-bundle.js, because a page
// opened from file:// may not start a worker from a file.
const worker = new Worker(URL.createObjectURL(new Blob([THUMBNAILER_SOURCE], { type: "text/javascript" })));
const pending = new Map();
let nextJob = 0;

// Each finished thumbnail, for scripts driving the page: {name, imageData, source, trimmed, milliseconds}.
window.tessik32Thumbnails = [];

worker.addEventListener("message", ({ data }) => {
  const figure = pending.get(data.id);
  if (!figure) return;
  pending.delete(data.id);
  if (data.error) {
    figure.dataset.state = "failed";
    figure.querySelector("figcaption").textContent = `${figure.dataset.name}: ${data.error}`;
  } else {
    show(figure, data);
  }
});

function show(figure, { thumbnail, source, trimmed, milliseconds }) {
  const canvas = figure.querySelector("canvas");
  canvas.width = thumbnail.width;
  canvas.height = thumbnail.height;
  canvas.getContext("2d").putImageData(thumbnail, 0, 0);
  const name = figure.dataset.name;
  const cut = trimmed && (trimmed.width !== source.width || trimmed.height !== source.height);
  const trim = cut ? `, trimmed to ${trimmed.width}x${trimmed.height}` : trimmed ? ", no border to trim" : "";
  figure.querySelector("figcaption").textContent =
    `${name}: ${thumbnail.width}x${thumbnail.height} from ${source.width}x${source.height}${trim}, ${milliseconds.toFixed(0)} ms `;
  canvas.toBlob((png) => {
    const link = document.createElement("a");
    link.href = URL.createObjectURL(png);
    link.download = `${name.replace(/\.[^.]*$/, "")}-thumbnail.png`;
    link.textContent = "download";
    figure.querySelector("figcaption").append(link);
    figure.dataset.state = "done";
    document.getElementById("download-all").disabled = false;
    window.tessik32Thumbnails.push({ name, imageData: thumbnail, source, trimmed, milliseconds });
  }, "image/png");
}

function makeThumbnails(files) {
  const side = Math.max(1, Math.min(10000, Number(document.getElementById("box").value) || 320));
  const trim = document.getElementById("trim").checked;
  for (const file of files) {
    const figure = document.createElement("figure");
    figure.dataset.name = file.name;
    figure.dataset.state = "working";
    figure.append(document.createElement("canvas"), document.createElement("figcaption"));
    figure.querySelector("figcaption").textContent = `${file.name}: working`;
    document.getElementById("thumbnails").append(figure);
    const id = nextJob++;
    pending.set(id, figure);
    worker.postMessage({ id, file, box: { width: side, height: side }, trim });
  }
}

const drop = document.getElementById("drop");
drop.addEventListener("dragover", (event) => { event.preventDefault(); drop.classList.add("over"); });
drop.addEventListener("dragleave", () => drop.classList.remove("over"));
drop.addEventListener("drop", (event) => {
  event.preventDefault();
  drop.classList.remove("over");
  makeThumbnails([...event.dataTransfer.files].filter((file) => file.type.startsWith("image/")));
});
document.getElementById("files").addEventListener("change", (event) => {
  makeThumbnails([...event.target.files]);
  event.target.value = "";
});
document.getElementById("download-all").addEventListener("click", () => {
  for (const link of document.querySelectorAll("figure[data-state=done] a[download]")) link.click();
});
