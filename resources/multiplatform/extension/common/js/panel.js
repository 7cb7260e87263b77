/*
 * The form: remembers the last choices and asks the host script to place the mark.
 */
(function () {
    'use strict';

    var storageKey = 'pellmark.settings';
    var defaults = { text: '', size: 6, opacity: 40, colour: 'white', position: 'bottom-right' };
    var messages = {
        'ok': 'Mark added as a new layer.',
        'no-document': 'Open a document first.'
    };

    var form = document.getElementById('mark-form');
    var text = document.getElementById('text');
    var size = document.getElementById('size');
    var opacity = document.getElementById('opacity');
    var button = document.getElementById('add');
    var status = document.getElementById('status');

    function checkedValue(name) {
        var checked = form.querySelector('input[name="' + name + '"]:checked');
        return checked ? checked.value : null;
    }

    function check(name, value) {
        var inputs = form.querySelectorAll('input[name="' + name + '"]');
        for (var i = 0; i < inputs.length; i++) {
            inputs[i].checked = inputs[i].value === value;
        }
    }

    function load() {
        var settings = {};
        var stored = null;
        try {
            stored = JSON.parse(window.localStorage.getItem(storageKey));
        } catch (e) {
            stored = null;
        }
        for (var key in defaults) {
            if (defaults.hasOwnProperty(key)) {
                var value = stored && stored[key];
                settings[key] = typeof value === typeof defaults[key] ? value : defaults[key];
            }
        }
        return settings;
    }

    function save(settings) {
        try {
            window.localStorage.setItem(storageKey, JSON.stringify(settings));
        } catch (e) {
            // Private storage may be full or off; the panel works without it.
        }
    }

    function read() {
        return {
            text: text.value,
            size: Number(size.value),
            opacity: Number(opacity.value),
            colour: checkedValue('colour') || defaults.colour,
            position: checkedValue('position') || defaults.position
        };
    }

    function show(settings) {
        text.value = settings.text;
        size.value = settings.size;
        opacity.value = settings.opacity;
        check('colour', settings.colour);
        check('position', settings.position);
        showValues();
    }

    function showValues() {
        document.getElementById('size-value').textContent = size.value + ' %';
        document.getElementById('opacity-value').textContent = opacity.value + ' %';
        button.disabled = text.value.replace(/^\s+|\s+$/g, '') === '';
    }

    function setStatus(message, kind) {
        status.textContent = message;
        status.className = 'status' + (kind ? ' ' + kind : '');
    }

    function addMark(event) {
        event.preventDefault();
        var settings = read();
        if (button.disabled) {
            return;
        }
        save(settings);
        button.disabled = true;
        setStatus('Adding the mark\u2026', 'busy');
        Bridge.call('pellmarkAddMark',
            [settings.text, settings.size, settings.opacity, settings.colour, settings.position],
            function (result) {
                showValues();
                if (result === null) {
                    setStatus('Not connected to Photoshop.', 'error');
                } else if (messages.hasOwnProperty(result)) {
                    setStatus(messages[result], result === 'ok' ? 'done' : 'error');
                } else {
                    setStatus('Photoshop could not add the mark: ' +
                        result.replace(/^error:\s*/, ''), 'error');
                }
            });
    }

    form.addEventListener('input', showValues);
    form.addEventListener('change', function () {
        showValues();
        save(read());
    });
    form.addEventListener('submit', addMark);

    Theme.start();
    show(load());
}());
