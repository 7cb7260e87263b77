/*
 * Photoshop side of the Pellmark panel: places a text layer as a watermark on the active
 * document. ExtendScript is ECMAScript 3, so no JSON and no array helpers; the panel passes
 * plain literals.
 */

// Where the mark's box goes, as fractions of the free room across and down.
var PELLMARK_ANCHORS = {
    'top-left': [0, 0], 'top': [0.5, 0], 'top-right': [1, 0],
    'left': [0, 0.5], 'center': [0.5, 0.5], 'right': [1, 0.5],
    'bottom-left': [0, 1], 'bottom': [0.5, 1], 'bottom-right': [1, 1]
};

// Arguments and result of the run inside suspendHistory, which only takes a script string.
var pellmarkJob = null;

function pellmarkClamp(value, low, high) {
    value = Number(value);
    if (isNaN(value)) {
        return low;
    }
    return Math.min(high, Math.max(low, value));
}

// Called by the panel. Returns "ok", "no-document" or "error: " and the reason.
function pellmarkAddMark(text, sizePercent, opacity, colour, position) {
    if (app.documents.length === 0) {
        return 'no-document';
    }
    if (!PELLMARK_ANCHORS.hasOwnProperty(position)) {
        return 'error: unknown position ' + position;
    }
    pellmarkJob = {
        text: String(text),
        size: pellmarkClamp(sizePercent, 1, 50),
        opacity: pellmarkClamp(opacity, 0, 100),
        black: colour === 'black',
        anchor: PELLMARK_ANCHORS[position],
        result: 'error: the mark was not placed'
    };
    try {
        // One history step, so a single undo takes the mark away again.
        app.activeDocument.suspendHistory('Add Pellmark', 'pellmarkPlace()');
    } catch (e) {
        return 'error: ' + e.message;
    }
    return pellmarkJob.result;
}

function pellmarkPlace() {
    var job = pellmarkJob;
    var doc = app.activeDocument;
    var rulerUnits = app.preferences.rulerUnits;
    var layer = null;
    app.preferences.rulerUnits = Units.PIXELS;
    try {
        var width = doc.width.as('px');
        var height = doc.height.as('px');
        var shorter = Math.min(width, height);

        layer = doc.artLayers.add();
        layer.kind = LayerKind.TEXT;
        layer.name = 'Pellmark';
        var item = layer.textItem;
        item.contents = job.text;
        // Type is sized in points, which the document's resolution turns into pixels.
        var pixels = Math.max(6, shorter * job.size / 100);
        item.size = new UnitValue(pixels * 72 / doc.resolution, 'pt');
        var colour = new SolidColor();
        var level = job.black ? 0 : 255;
        colour.rgb.red = level;
        colour.rgb.green = level;
        colour.rgb.blue = level;
        item.color = colour;
        layer.opacity = job.opacity;

        var bounds = layer.bounds;
        var left = bounds[0].as('px');
        var top = bounds[1].as('px');
        var markWidth = bounds[2].as('px') - left;
        var markHeight = bounds[3].as('px') - top;
        var margin = Math.round(shorter * 0.03);
        var x = margin + job.anchor[0] * (width - 2 * margin - markWidth);
        var y = margin + job.anchor[1] * (height - 2 * margin - markHeight);
        layer.translate(new UnitValue(Math.round(x - left), 'px'),
                        new UnitValue(Math.round(y - top), 'px'));
        job.result = 'ok';
    } catch (e) {
        if (layer) {
            layer.remove();
        }
        job.result = 'error: ' + e.message;
    } finally {
        app.preferences.rulerUnits = rulerUnits;
    }
}
