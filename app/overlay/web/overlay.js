"use strict";
// The overlay page: one message connection to Zellmark, opened again by itself whenever it ends (Zellmark
// restarted, the overlay turned off and on). Viewer text only ever goes into the page as text.
(function () {
    const params = new URLSearchParams(window.location.search);
    const token = params.get("token") || "";
    const mode = document.body.dataset.mode;
    const stage = document.getElementById("stage");

    function clampedNumber(name, fallback, low, high) {
        const value = Number.parseFloat(params.get(name));
        if (!Number.isFinite(value))
            return fallback;
        return Math.min(high, Math.max(low, value));
    }
    // Seconds each card stays; how many messages the list shows.
    const seconds = clampedNumber("seconds", 8, 1, 600);
    const listLength = Math.round(clampedNumber("n", 10, 1, 50));
    // Cards waiting their turn; past this the oldest waiting ones give way.
    const maxWaiting = 500;

    function makeCard(paid) {
        const card = document.createElement("article");
        card.className = "card";
        card.dataset.id = String(paid.id || "");
        card.style.setProperty("--tier", String(paid.color || ""));
        card.style.setProperty("color", String(paid.textColor || ""));
        const head = document.createElement("div");
        head.className = "head";
        const author = document.createElement("span");
        author.className = "author";
        author.textContent = String(paid.author || "");
        const amount = document.createElement("span");
        amount.className = "amount";
        amount.textContent = String(paid.amount || "");
        head.append(author, amount);
        card.append(head);
        if (paid.message) {
            const message = document.createElement("div");
            message.className = "message";
            message.textContent = String(paid.message);
            card.append(message);
        }
        const sticker = String(paid.sticker || "");
        if (sticker.startsWith("https://")) {
            const image = document.createElement("img");
            image.className = "sticker";
            image.alt = "";
            image.referrerPolicy = "no-referrer";
            image.src = sticker;
            card.append(image);
        }
        return card;
    }

    // Cards: one at a time, each for `seconds`, in the order the messages came.
    const waiting = [];
    let showing = false;

    function showNext() {
        const paid = waiting.shift();
        if (!paid) {
            showing = false;
            return;
        }
        showing = true;
        const card = makeCard(paid);
        stage.replaceChildren(card);
        window.requestAnimationFrame(() => card.classList.add("shown"));
        window.setTimeout(() => {
            card.classList.remove("shown");
            window.setTimeout(() => {
                card.remove();
                showNext();
            }, 350);
        }, seconds * 1000);
    }

    function queueCard(paid) {
        waiting.push(paid);
        if (waiting.length > maxWaiting)
            waiting.splice(0, waiting.length - maxWaiting);
        if (!showing)
            showNext();
    }

    // List: the newest on top.
    function showList(messages) {
        stage.replaceChildren(...messages.slice(-listLength).reverse().map(makeCard));
    }

    function addToList(paid) {
        stage.prepend(makeCard(paid));
        while (stage.childElementCount > listLength)
            stage.lastElementChild.remove();
    }

    function parse(event) {
        try {
            return JSON.parse(event.data);
        } catch (error) {
            return null;
        }
    }

    // The browser reconnects by itself after a dropped connection; after a refusal (Zellmark answered
    // something else while starting or stopping) the page opens a new connection, waiting longer each time.
    let retryDelay = 1000;
    function connect() {
        const source = new EventSource("/overlay/events?token=" + encodeURIComponent(token));
        source.addEventListener("open", () => {
            retryDelay = 1000;
            document.body.dataset.state = "live";
        });
        source.addEventListener("recent", (event) => {
            const messages = parse(event);
            if (mode === "list" && Array.isArray(messages))
                showList(messages);
        });
        source.addEventListener("paid", (event) => {
            const paid = parse(event);
            if (!paid || typeof paid !== "object")
                return;
            if (mode === "list")
                addToList(paid);
            else
                queueCard(paid);
        });
        source.addEventListener("error", () => {
            document.body.dataset.state = "connecting";
            if (source.readyState !== EventSource.CLOSED)
                return;
            window.setTimeout(connect, retryDelay);
            retryDelay = Math.min(retryDelay * 2, 30000);
        });
    }
    connect();
})();
